#include "folder_generator.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace quorlin_bench {

std::uint64_t next_random(random_source& random) {
    std::uint64_t z = (random.state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::uint64_t random_below(random_source& random, std::uint64_t bound) {
    return next_random(random) % bound;
}

namespace {

// None of these is, or ends in, a keyword of the folder format.
constexpr std::array<std::string_view, 96> words = {
    "the",      "meeting",  "budget",  "report",  "please",   "review",   "attached", "draft",
    "quarter",  "numbers",  "team",    "project", "schedule", "deadline", "thanks",   "regards",
    "update",   "status",   "server",  "release", "version",  "customer", "invoice",  "order",
    "shipping", "delivery", "address", "account", "password", "access",   "network",  "office",
    "holiday",  "weekend",  "lunch",   "friday",  "monday",   "question", "answer",   "problem",
    "solution", "issue",    "ticket",  "support", "contract", "proposal", "agenda",   "minutes",
    "notes",    "summary",  "details", "change",  "request",  "approval", "pending",  "urgent",
    "today",    "tomorrow", "morning", "evening", "call",     "phone",    "email",    "list",
    "thread",   "reply",    "forward", "copy",    "file",     "folder",   "backup",   "restore",
    "disk",     "memory",   "speed",   "test",    "build",    "and",      "or",       "but",
    "with",     "for",      "to",      "of",      "in",       "on",       "at",       "by",
    "we",       "you",      "it",      "is",      "are",      "was",      "will",     "can",
};

constexpr std::array<std::string_view, 24> first_names = {
    "Ann",  "Ben",   "Carol", "Dave",  "Erin", "Frank", "Grace", "Hugo",
    "Ines", "Jonas", "Karin", "Lars",  "Mona", "Nils",  "Olga",  "Paul",
    "Rosa", "Sven",  "Tara",  "Ulrik", "Vera", "Wim",   "Xenia", "Yusuf",
};

constexpr std::array<std::string_view, 16> last_names = {
    "Lee",   "Ross",   "Diaz",  "Novak",    "Berg",   "Costa",  "Meyer", "Okafor",
    "Silva", "Tanaka", "Weber", "Lindgren", "Moreau", "Petrov", "Quinn", "Haas",
};

constexpr std::array<std::string_view, 8> domains = {
    "example.org",       "example.net",      "example.com",      "mail.example.org",
    "lists.example.net", "corp.example.com", "post.example.org", "example.edu",
};

constexpr std::array<std::string_view, 7> weekdays = {"Thu", "Fri", "Sat", "Sun",
                                                      "Mon", "Tue", "Wed"};
constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr std::string_view base64_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

template <std::size_t N>
std::string_view pick(random_source& random, const std::array<std::string_view, N>& items) {
    return items[random_below(random, N)];
}

void append_number(std::string& out, std::uint64_t value, int width = 0) {
    std::array<char, 24> digits;
    int n = std::snprintf(digits.data(), digits.size(), "%0*llu", width,
                          static_cast<unsigned long long>(value));
    out.append(digits.data(), static_cast<std::size_t>(n));
}

void append_hex(random_source& random, std::string& out, std::size_t count) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    for (std::size_t i = 0; i < count; ++i) {
        out += hex[random_below(random, 16)];
    }
}

struct calendar_time {
    std::string_view weekday, month;
    unsigned day, year, hour, minute, second;
};

// Seconds since 1970 to a UTC calendar date (days_to_civil).
calendar_time to_calendar(std::uint64_t seconds) {
    std::uint64_t days = seconds / 86400, rest = seconds % 86400;
    calendar_time t{};
    t.weekday = weekdays[days % 7];
    t.hour = static_cast<unsigned>(rest / 3600);
    t.minute = static_cast<unsigned>(rest / 60 % 60);
    t.second = static_cast<unsigned>(rest % 60);
    std::int64_t z = static_cast<std::int64_t>(days) + 719468;
    std::int64_t era = z / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    t.day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    t.month = months[static_cast<std::size_t>(month - 1)];
    t.year = static_cast<unsigned>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return t;
}

void append_clock(std::string& out, const calendar_time& t) {
    append_number(out, t.hour, 2);
    out += ':';
    append_number(out, t.minute, 2);
    out += ':';
    append_number(out, t.second, 2);
}

// "Mon Mar  3 09:15:02 2004", as on separator lines.
void append_separator_date(std::string& out, const calendar_time& t) {
    out += t.weekday;
    out += ' ';
    out += t.month;
    out += t.day < 10 ? "  " : " ";
    append_number(out, t.day);
    out += ' ';
    append_clock(out, t);
    out += ' ';
    append_number(out, t.year);
}

// "Mon, 3 Mar 2004 09:15:02 +0100", as in Date: headers.
void append_header_date(std::string& out, const calendar_time& t) {
    out += t.weekday;
    out += ", ";
    append_number(out, t.day);
    out += ' ';
    out += t.month;
    out += ' ';
    append_number(out, t.year);
    out += ' ';
    append_clock(out, t);
    out += " +0100";
}

struct person {
    std::string_view first, last, domain;
};

person pick_person(random_source& random) {
    return {pick(random, first_names), pick(random, last_names), pick(random, domains)};
}

void append_address(std::string& out, const person& p) {
    for (char c : p.first) {
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    out += '.';
    for (char c : p.last) {
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    out += '@';
    out += p.domain;
}

void append_mailbox(random_source& random, std::string& out, const person& p) {
    if (random_below(random, 4) == 0) {
        out += '"';
        out += p.last;
        out += ", ";
        out += p.first;
        out += "\" <";
    } else {
        out += p.first;
        out += ' ';
        out += p.last;
        out += " <";
    }
    append_address(out, p);
    out += '>';
}

void append_message_id(random_source& random, std::string& out, std::string_view domain) {
    out += '<';
    append_hex(random, out, 12);
    out += '.';
    append_hex(random, out, 8);
    out += '@';
    out += domain;
    out += '>';
}

void append_words(random_source& random, std::string& out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            out += ' ';
        }
        out += pick(random, words);
    }
}

// Paragraphs wrapped at 72 columns until about `size` bytes were added; a
// reply quotes, and now and then a line starts with a quoted ">From".
void append_text(random_source& random, std::string& out, std::size_t size, bool reply) {
    std::size_t start = out.size();
    while (out.size() - start < size) {
        bool quoted = reply && random_below(random, 3) == 0;
        std::size_t lines = 1 + random_below(random, 6);
        for (std::size_t l = 0; l < lines; ++l) {
            std::size_t line_start = out.size();
            if (quoted) {
                out += "> ";
            } else if (random_below(random, 40) == 0) {
                out += ">From ";
            }
            for (;;) {
                std::string_view w = pick(random, words);
                if (out.size() - line_start + w.size() + 1 > 72) {
                    break;
                }
                if (out.size() > line_start && out.back() != ' ') {
                    out += ' ';
                }
                out += w;
            }
            out += random_below(random, 5) == 0 ? ".\n" : "\n";
        }
        out += '\n';
    }
}

// An HTML rendering of about `size` bytes: on one line (as some mailers
// write it) or wrapped.
void append_html(random_source& random, std::string& out, std::size_t size, bool one_line) {
    std::size_t start = out.size();
    out += "<html><body style=\"font-family:Arial;color:#333333\">";
    while (out.size() - start < size) {
        out += one_line ? "<p>" : "\n<p>";
        std::size_t n = 8 + random_below(random, 30);
        for (std::size_t i = 0; i < n; ++i) {
            out += i % 9 == 4 ? " <b>" : " ";
            out += pick(random, words);
            if (i % 9 == 4) {
                out += "</b>";
            }
            if (!one_line && i % 10 == 9) {
                out += '\n';
            }
        }
        out += "</p>";
    }
    out += "</body></html>\n";
}

void append_base64_chars(random_source& random, std::string& out, std::size_t count) {
    std::uint64_t bits = 0;
    int left = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (left < 6) {
            bits = next_random(random);
            left = 64;
        }
        out += base64_alphabet[bits & 63];
        bits >>= 6;
        left -= 6;
    }
}

// Base64 lines of 76 characters, `lines` of them.
void append_base64_lines(random_source& random, std::string& out, std::size_t lines) {
    for (std::size_t l = 0; l < lines; ++l) {
        append_base64_chars(random, out, 76);
        out += '\n';
    }
}

void append_boundary(random_source& random, std::string& out) {
    out += "----=_Part_";
    append_hex(random, out, 16);
}

struct message_header {
    person sender;
    bool reply;
    bool multipart;
    std::string boundary;
};

// Separator line and headers up to the empty line that ends them.
void append_headers(random_source& random, std::uint64_t index, message_header& h,
                    std::string& out) {
    h.sender = pick_person(random);
    person to = pick_person(random);
    h.reply = random_below(random, 3) == 0;
    calendar_time t = to_calendar(1072915200ULL + index * 21600 + random_below(random, 21600));

    out += "From ";
    append_address(out, h.sender);
    out += ' ';
    append_separator_date(out, t);
    out += "\nReturn-Path: <";
    append_address(out, h.sender);
    out += ">\n";
    std::size_t hops = 1 + random_below(random, 3);
    for (std::size_t i = 0; i < hops; ++i) {
        out += "Received: from mx";
        append_number(out, random_below(random, 20));
        out += '.';
        out += h.sender.domain;
        out += " (mx.";
        out += h.sender.domain;
        out += " [10.";
        append_number(out, random_below(random, 256));
        out += '.';
        append_number(out, random_below(random, 256));
        out += ".1])\n\tby smtp.";
        out += to.domain;
        out += " (Postfix) with ESMTPS id ";
        append_hex(random, out, 10);
        out += "\n\tfor <";
        append_address(out, to);
        out += ">; ";
        append_header_date(out, t);
        out += '\n';
    }
    if (random_below(random, 4) == 0) {
        out += "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=";
        out += h.sender.domain;
        out += "; s=mail;\n\th=From:To:Subject:Date:Message-ID; bh=";
        append_base64_chars(random, out, 44);
        out += ";\n\tb=";
        for (int i = 0; i < 4; ++i) {
            if (i > 0) {
                out += "\n\t";
            }
            append_base64_chars(random, out, 72);
        }
        out += '\n';
    }
    out += "Date: ";
    append_header_date(out, t);
    out += "\nFrom: ";
    append_mailbox(random, out, h.sender);
    out += "\nTo: ";
    append_mailbox(random, out, to);
    if (random_below(random, 3) == 0) {
        std::size_t copies = 1 + random_below(random, 4);
        out += "\nCc: ";
        for (std::size_t i = 0; i < copies; ++i) {
            if (i > 0) {
                out += ",\n    ";
            }
            append_mailbox(random, out, pick_person(random));
        }
    }
    out += "\nSubject: ";
    if (h.reply) {
        out += "Re: ";
    }
    if (random_below(random, 5) == 0) {
        out += "[team] ";
    }
    append_words(random, out, 2 + random_below(random, 7));
    out += "\nMessage-ID: ";
    append_message_id(random, out, h.sender.domain);
    out += '\n';
    if (h.reply) {
        // Long threads carry long References lines; some mailers never fold.
        std::size_t depth = 1 + random_below(random, random_below(random, 10) == 0 ? 60 : 6);
        out += "In-Reply-To: ";
        append_message_id(random, out, to.domain);
        out += "\nReferences:";
        for (std::size_t i = 0; i < depth; ++i) {
            out += ' ';
            append_message_id(random, out, pick(random, domains));
        }
        out += '\n';
    }
    out += "MIME-Version: 1.0\nX-Mailer: Example Mail 4.";
    append_number(out, random_below(random, 10));
    out += '\n';
    if (h.multipart) {
        h.boundary.clear();
        append_boundary(random, h.boundary);
    }
}

void append_attachment(random_source& random, const std::string& boundary, std::size_t lines,
                       std::string& out) {
    out += "--";
    out += boundary;
    out += "\nContent-Type: application/pdf; name=\"scan-";
    append_number(out, random_below(random, 10000), 4);
    out += ".pdf\"\nContent-Transfer-Encoding: base64\nContent-Disposition: attachment\n\n";
    append_base64_lines(random, out, lines);
    out += '\n';
}

}  // namespace

void append_message(random_source& random, std::uint64_t index, std::string& out) {
    std::uint64_t kind = random_below(random, 100);
    message_header h{};
    h.multipart = kind >= 70;
    append_headers(random, index, h, out);
    if (kind < 70) {
        // Plain text, 1 to 8 KiB.
        out += "Content-Type: text/plain; charset=utf-8\n\n";
        append_text(random, out, 1024 + random_below(random, 7 * 1024), h.reply);
    } else if (kind < 90) {
        // Text and HTML, 8 to 64 KiB; a third of the HTML parts on one line.
        std::size_t size = 8 * 1024 + random_below(random, 56 * 1024);
        out += "Content-Type: multipart/alternative; boundary=\"" + h.boundary + "\"\n\n";
        out += "--" + h.boundary + "\nContent-Type: text/plain; charset=utf-8\n\n";
        append_text(random, out, size / 3, h.reply);
        out += "--" + h.boundary + "\nContent-Type: text/html; charset=utf-8\n\n";
        append_html(random, out, size * 2 / 3, random_below(random, 3) == 0);
        out += "--" + h.boundary + "--\n";
    } else {
        // An attachment: 64 to 512 KiB, or 1 to 3 MiB for one in ten.
        std::size_t size = kind < 99 ? 64 * 1024 + random_below(random, 448 * 1024)
                                     : 1024 * 1024 + random_below(random, 2 * 1024 * 1024);
        out += "Content-Type: multipart/mixed; boundary=\"" + h.boundary + "\"\n\n";
        out += "--" + h.boundary + "\nContent-Type: text/plain; charset=utf-8\n\n";
        append_text(random, out, 512 + random_below(random, 2048), h.reply);
        append_attachment(random, h.boundary, size / 77, out);
        out += "--" + h.boundary + "--\n";
    }
    out += '\n';
}

void append_message_of_size(random_source& random, std::size_t size, std::string& out) {
    std::string message;
    message_header h{};
    h.multipart = true;
    append_headers(random, 0, h, message);
    message += "Content-Type: multipart/mixed; boundary=\"" + h.boundary + "\"\n\n";
    message += "--" + h.boundary + "\nContent-Type: text/plain; charset=utf-8\n\n";
    append_text(random, message, 300, false);
    append_attachment(random, h.boundary, 0, message);
    message.pop_back();  // the attachment's closing empty line comes after the fill
    std::string tail = "\n--" + h.boundary + "--\n\n";
    // Fill with whole base64 lines, then one shorter line, to the exact size.
    std::size_t fill =
        size > message.size() + tail.size() ? size - message.size() - tail.size() : 0;
    append_base64_lines(random, message, fill / 77);
    std::size_t rest = fill % 77;
    if (rest > 0) {
        append_base64_chars(random, message, rest - 1);
        message += '\n';
    }
    message += tail;
    out += message;
}

}  // namespace quorlin_bench
