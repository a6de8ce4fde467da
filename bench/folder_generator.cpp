/*
 * Generates Unix mailbox folders for benchmarks, in which every message opens with a "From "
 * separator line and ends with an empty line. Every choice comes from one random_source, so a
 * given starting state and call order always give the same bytes. Each shape's function appends
 * one message to a shared std::string, and the small helpers append fields, dates, addresses and
 * body text to that same string. The caller passes a rising message index so that message dates
 * rise with it. The shapes table maps a name to its generator, and folder_shapes and
 * find_folder_shape read that table.
 */
#include "folder_generator.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace quorlin_bench {

// Adds a fixed odd increment to the state, then scrambles the sum with two xor-shift-multiply
// rounds and a last xor-shift. Consecutive states therefore give unrelated-looking outputs, while
// the state itself only counts up.
std::uint64_t next_random(random_source& random) {
    std::uint64_t z = (random.state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Reduces one draw modulo bound, which gives 0 to bound-1. The bound must be nonzero because % by
// zero is undefined. Each call uses exactly one draw, so adding or removing any call shifts all
// later output.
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

// Names that pick_person draws from. The order of entries matters, because pick indexes the array
// directly.
constexpr std::array<std::string_view, 24> first_names = {
    "Ann",  "Ben",   "Carol", "Dave",  "Erin", "Frank", "Grace", "Hugo",
    "Ines", "Jonas", "Karin", "Lars",  "Mona", "Nils",  "Olga",  "Paul",
    "Rosa", "Sven",  "Tara",  "Ulrik", "Vera", "Wim",   "Xenia", "Yusuf",
};

constexpr std::array<std::string_view, 16> last_names = {
    "Lee",   "Ross",   "Diaz",  "Novak",    "Berg",   "Costa",  "Meyer", "Okafor",
    "Silva", "Tanaka", "Weber", "Lindgren", "Moreau", "Petrov", "Quinn", "Haas",
};

// Domains for addresses, Message-IDs, Received hosts and links.
constexpr std::array<std::string_view, 8> domains = {
    "example.org",       "example.net",      "example.com",      "mail.example.org",
    "lists.example.net", "corp.example.com", "post.example.org", "example.edu",
};

// Index 0 is Thursday because day 0 of the count, 1 January 1970, was a Thursday. to_calendar
// indexes this table with days % 7.
constexpr std::array<std::string_view, 7> weekdays = {"Thu", "Fri", "Sat", "Sun",
                                                      "Mon", "Tue", "Wed"};
constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr std::string_view base64_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Chooses one of the N entries using a single draw.
template <std::size_t N>
std::string_view pick(random_source& random, const std::array<std::string_view, N>& items) {
    return items[random_below(random, N)];
}

// Writes value in decimal, zero-padded to width when width is above 0. For example, 7 with width 2
// gives "07" and 2004 with width 0 gives "2004". The 24 bytes hold the 20 digits of the largest
// 64-bit value plus the terminator, and n leaves the terminator out.
void append_number(std::string& out, std::uint64_t value, int width = 0) {
    std::array<char, 24> digits;
    int n = std::snprintf(digits.data(), digits.size(), "%0*llu", width,
                          static_cast<unsigned long long>(value));
    out.append(digits.data(), static_cast<std::size_t>(n));
}

// Appends count uppercase hex digits, using one draw per digit. A count of 0 appends nothing.
void append_hex(random_source& random, std::string& out, std::size_t count) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    for (std::size_t i = 0; i < count; ++i) {
        out += hex[random_below(random, 16)];
    }
}

// Broken-down UTC time as to_calendar fills it. weekday and month are views into the static name
// tables, so a calendar_time stays valid for the whole run.
struct calendar_time {
    std::string_view weekday, month;
    unsigned day, year, hour, minute, second;
};

// Seconds since 1970 to a UTC calendar date (days_to_civil).
calendar_time to_calendar(std::uint64_t seconds) {
    // Splits the count into whole days and the seconds within the last day.
    std::uint64_t days = seconds / 86400, rest = seconds % 86400;
    calendar_time t{};
    t.weekday = weekdays[days % 7];
    t.hour = static_cast<unsigned>(rest / 3600);
    t.minute = static_cast<unsigned>(rest / 60 % 60);
    t.second = static_cast<unsigned>(rest % 60);
    // Shifts the day count so that years begin on 1 March, which puts any leap day last in its
    // year; each 400-year era has 146097 days. Trace for 1072915200 s: days 12418, z 731886, era
    // 5, doe 1401, yoe 3, doy 306, mp 10, day 1, month 1 (Jan), year 3 + 2000 + 1 = 2004. The
    // weekday is 12418 % 7 = 0, which gives Thu.
    std::int64_t z = static_cast<std::int64_t>(days) + 719468;
    std::int64_t era = z / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    t.day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March. mp 10 and 11 are January and February of the next calendar
    // year, which is why the year gets +1 below.
    std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    t.month = months[static_cast<std::size_t>(month - 1)];
    t.year = static_cast<unsigned>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return t;
}

// Writes HH:MM:SS with each part zero-padded to two digits.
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
    // Days below 10 get two spaces so that the day always fills two columns, as in "Mar  3".
    out += t.day < 10 ? "  " : " ";
    append_number(out, t.day);
    out += ' ';
    append_clock(out, t);
    out += ' ';
    append_number(out, t.year);
}

// "3 Mar 2004".
void append_day_month_year(std::string& out, const calendar_time& t) {
    append_number(out, t.day);
    out += ' ';
    out += t.month;
    out += ' ';
    append_number(out, t.year);
}

// "Mon, 3 Mar 2004 09:15:02 +0100", as in Date: headers.
void append_header_date(std::string& out, const calendar_time& t) {
    out += t.weekday;
    out += ", ";
    append_day_month_year(out, t);
    out += ' ';
    append_clock(out, t);
    // The offset is fixed text and is not derived from t.
    out += " +0100";
}

// Names and domain are views into the constexpr tables, so a person can be copied freely and stays
// valid for the whole run.
struct person {
    std::string_view first, last, domain;
};

// Draws first name, then last name, then domain. The elements of a braced initializer list are
// evaluated left to right, so this draw order is fixed.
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

// Writes <12 hex.8 hex@domain>, which is 21 random hex digits per id.
void append_message_id(random_source& random, std::string& out, std::string_view domain) {
    out += '<';
    append_hex(random, out, 12);
    out += '.';
    append_hex(random, out, 8);
    out += '@';
    out += domain;
    out += '>';
}

// Writes count words separated by single spaces, with no space before the first or after the last.
void append_words(random_source& random, std::string& out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            out += ' ';
        }
        out += pick(random, words);
    }
}

// Words after what the line starting at `line_start` holds, while the line
// stays below `width` columns with room for a closing full stop.
void append_words_up_to(random_source& random, std::string& out, std::size_t line_start,
                        std::size_t width) {
    // Stops at the first word that does not fit rather than trying shorter ones. The +1 counts the
    // space that joins the word, or leaves a column spare after a prefix that already ends in a
    // space. Example: with width 72 and 65 bytes already on the line, "meeting" gives 65 + 7 + 1 =
    // 73 > 72, so the line ends at 65 bytes. When the prefix alone leaves no room, no word is
    // added.
    for (;;) {
        std::string_view w = pick(random, words);
        if (out.size() - line_start + w.size() + 1 > width) {
            break;
        }
        // Adds no space at the very line start or after a prefix that already ends in one, such as
        // "> " or ">From ".
        if (out.size() > line_start && out.back() != ' ') {
            out += ' ';
        }
        out += w;
    }
}

// Paragraphs wrapped at 72 columns until about `size` bytes were added; a
// reply quotes, and now and then a line starts with a quoted ">From".
void append_text(random_source& random, std::string& out, std::size_t size, bool reply) {
    // The size is checked only between paragraphs, so the text overshoots by up to one paragraph,
    // and a size of 0 adds nothing. Each paragraph has 1 to 6 lines and ends with an empty line.
    std::size_t start = out.size();
    while (out.size() - start < size) {
        // In a reply, one paragraph in three is quoted as a whole. The choice is made per
        // paragraph, not per line.
        bool quoted = reply && random_below(random, 3) == 0;
        std::size_t lines = 1 + random_below(random, 6);
        for (std::size_t l = 0; l < lines; ++l) {
            std::size_t line_start = out.size();
            if (quoted) {
                out += "> ";
            } else if (random_below(random, 40) == 0) {
                // A body line that begins ">From " is how a folder stores text that would
                // otherwise read as a separator line.
                out += ">From ";
            }
            append_words_up_to(random, out, line_start, 72);
            // One line in five ends with a full stop.
            out += random_below(random, 5) == 0 ? ".\n" : "\n";
        }
        out += '\n';
    }
}

// An HTML rendering of about `size` bytes: on one line (as some mailers
// write it) or wrapped.
void append_html(random_source& random, std::string& out, std::size_t size, bool one_line) {
    // The size counts from before the opening tag and is checked only between paragraphs. The part
    // can therefore overshoot by one paragraph plus the closing tags.
    std::size_t start = out.size();
    out += "<html><body style=\"font-family:Arial;color:#333333\">";
    while (out.size() - start < size) {
        out += one_line ? "<p>" : "\n<p>";
        // Each paragraph has 8 to 37 words. Words at i = 4, 13, 22 and 31 are bold, and in wrapped
        // mode a newline follows i = 9, 19 and 29.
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

// Produces random characters from the base64 alphabet, not an encoding of any data. Each 64-bit
// draw yields ten 6-bit characters, after which the 4 bits left over are dropped and a new draw is
// taken. A 76-character line therefore costs 8 draws.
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
    // Each line is 77 bytes including its LF, which is the unit that the attachment and exact-size
    // writers divide by.
    for (std::size_t l = 0; l < lines; ++l) {
        append_base64_chars(random, out, 76);
        out += '\n';
    }
}

void append_boundary(random_source& random, std::string& out) {
    // The boundary is "----=_Part_" followed by 16 random hex digits.
    out += "----=_Part_";
    append_hex(random, out, 16);
}

// When message `index` was sent, in seconds since 1970: from 2004 on, `step`
// seconds apart on average and always later than the message before.
std::uint64_t message_seconds(random_source& random, std::uint64_t index, std::uint64_t step) {
    // Message i falls in [i·step, (i+1)·step) after the start, so the windows of successive
    // indexes never overlap. With step 60, index 2 lies between 1072915320 and 1072915379, and
    // index 3 starts at 1072915380.
    return 1072915200ULL + index * step + random_below(random, step);
}

void append_separator_line(std::string& out, std::string_view address, const calendar_time& t) {
    // Writes the separator line that opens each message in the folder.
    out += "From ";
    out += address;
    out += ' ';
    append_separator_date(out, t);
    out += '\n';
}

void append_separator_line(std::string& out, const person& sender, const calendar_time& t) {
    // Builds the sender's address in a temporary string, then writes the line with it.
    std::string address;
    append_address(address, sender);
    append_separator_line(out, address, t);
}

// A Received: field folded over two lines, or three with the recipient.
void append_received(random_source& random, std::string& out, std::string_view from_domain,
                     const person& to, const calendar_time& t, bool three_lines) {
    // Continuation lines start with a tab, which folds the field. The mxN host number and the
    // 10.a.b.1 address come from fresh draws on every call.
    out += "Received: from mx";
    append_number(out, random_below(random, 20));
    out += '.';
    out += from_domain;
    out += " (mx.";
    out += from_domain;
    out += " [10.";
    append_number(out, random_below(random, 256));
    out += '.';
    append_number(out, random_below(random, 256));
    out += ".1])\n\tby smtp.";
    out += to.domain;
    out += " (Postfix) with ESMTPS id ";
    append_hex(random, out, 10);
    if (three_lines) {
        out += "\n\tfor <";
        append_address(out, to);
        out += '>';
    }
    // "; date" closes the last line in both the two-line and the three-line form.
    out += "; ";
    append_header_date(out, t);
    out += '\n';
}

// A DKIM-Signature: field folded over 2 + `signature_lines` lines.
void append_dkim_signature(random_source& random, std::string& out, std::string_view domain,
                           std::size_t signature_lines) {
    // The field has a first line, an h=/bh= line with 44 characters of bh, and then the b= lines.
    // With signature_lines 4 that makes six lines carrying 288 base64 characters of b=.
    out += "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=";
    out += domain;
    out += "; s=mail;\n\th=From:To:Subject:Date:Message-ID; bh=";
    append_base64_chars(random, out, 44);
    out += ";\n\tb=";
    for (std::size_t i = 0; i < signature_lines; ++i) {
        if (i > 0) {
            out += "\n\t";
        }
        append_base64_chars(random, out, 72);
    }
    out += '\n';
}

// multipart is an input that the caller sets before append_headers. append_headers fills in sender
// and reply, and fills in boundary only when multipart is true. The caller then writes
// Content-Type, the empty line and the body from these values.
struct message_header {
    person sender;
    bool reply;
    bool multipart;
    std::string boundary;
};

// Separator line and headers up to the empty line that ends them.
void append_headers(random_source& random, std::uint64_t index, message_header& h,
                    std::string& out) {
    // The recipient is kept local; only the sender, the reply flag and the boundary reach the
    // caller.
    h.sender = pick_person(random);
    person to = pick_person(random);
    h.reply = random_below(random, 3) == 0;
    // With a six-hour step, message i is dated between 6i and 6i+6 hours after the start.
    calendar_time t = to_calendar(message_seconds(random, index, 6 * 3600));

    append_separator_line(out, h.sender, t);
    out += "Return-Path: <";
    append_address(out, h.sender);
    out += ">\n";
    // Writes 1 to 3 hops, each in the three-line form that names the recipient.
    std::size_t hops = 1 + random_below(random, 3);
    for (std::size_t i = 0; i < hops; ++i) {
        append_received(random, out, h.sender.domain, to, t, true);
    }
    if (random_below(random, 4) == 0) {
        append_dkim_signature(random, out, h.sender.domain, 4);
    }
    out += "Date: ";
    append_header_date(out, t);
    out += "\nFrom: ";
    append_mailbox(random, out, h.sender);
    out += "\nTo: ";
    append_mailbox(random, out, to);
    if (random_below(random, 3) == 0) {
        // One message in three gets 1 to 4 Cc mailboxes, folded one per line.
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
        // In-Reply-To uses an id at the recipient's domain, while the References ids are drawn
        // separately at random domains.
        append_message_id(random, out, to.domain);
        out += "\nReferences:";
        for (std::size_t i = 0; i < depth; ++i) {
            out += ' ';
            append_message_id(random, out, pick(random, domains));
        }
        out += '\n';
    }
    // Content-Type is left out here. Each caller writes the one that matches its body, followed by
    // the empty line that ends the header.
    out += "MIME-Version: 1.0\nX-Mailer: Example Mail 4.";
    append_number(out, random_below(random, 10));
    out += '\n';
    if (h.multipart) {
        // Clearing first keeps a reused header from carrying over an old boundary.
        h.boundary.clear();
        append_boundary(random, h.boundary);
    }
}

void append_attachment(random_source& random, const std::string& boundary, std::size_t lines,
                       std::string& out) {
    // Opens a part with the boundary, the PDF part headers, an empty line, the base64 lines and
    // one more empty line. The closing boundary is left to the caller.
    out += "--";
    out += boundary;
    out += "\nContent-Type: application/pdf; name=\"scan-";
    // Writes a four-digit, zero-padded number, as in scan-0042.pdf.
    append_number(out, random_below(random, 10000), 4);
    out += ".pdf\"\nContent-Transfer-Encoding: base64\nContent-Disposition: attachment\n\n";
    append_base64_lines(random, out, lines);
    out += '\n';
}

}  // namespace

void append_attachments_message(random_source& random, std::uint64_t index, std::string& out) {
    // kind runs 0 to 99. Below 70 (70%) the message is plain text, 70 to 89 (20%) is text plus
    // HTML, and 90 to 99 (10%) carries an attachment. kind 99 alone (1% of all messages) gets the
    // 1 to 3 MiB attachment.
    std::uint64_t kind = random_below(random, 100);
    message_header h{};
    // multipart has to be set before append_headers so that the boundary gets generated.
    h.multipart = kind >= 70;
    append_headers(random, index, h, out);
    if (kind < 70) {
        // Plain text, 1 to 8 KiB.
        out += "Content-Type: text/plain; charset=utf-8\n\n";
        append_text(random, out, 1024 + random_below(random, 7 * 1024), h.reply);
    } else if (kind < 90) {
        // Text and HTML, 8 to 64 KiB; a third of the HTML parts on one line.
        std::size_t size = 8 * 1024 + random_below(random, 56 * 1024);
        // The text part gets a third of size and the HTML part two thirds, and each of them can
        // overshoot its share.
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
        // The attachment is size / 77 whole base64 lines; for example, 77,000 bytes gives 1000
        // lines.
        append_attachment(random, h.boundary, size / 77, out);
        out += "--" + h.boundary + "--\n";
    }
    // The empty line separates this message from the next separator line.
    out += '\n';
}

// Builds the message in a local string so that its own length can be measured whatever out already
// holds, then appends it to out.
void append_message_of_size(random_source& random, std::size_t size, std::string& out) {
    std::string message;
    message_header h{};
    h.multipart = true;
    // Index 0 gives a date in the first six hours after the start.
    append_headers(random, 0, h, message);
    message += "Content-Type: multipart/mixed; boundary=\"" + h.boundary + "\"\n\n";
    message += "--" + h.boundary + "\nContent-Type: text/plain; charset=utf-8\n\n";
    append_text(random, message, 300, false);
    // With zero lines, only the part header and the empty line are written.
    append_attachment(random, h.boundary, 0, message);
    message.pop_back();  // the attachment's closing empty line comes after the fill
    // The leading LF of tail is the attachment's empty line that was removed above, now placed
    // after the fill.
    std::string tail = "\n--" + h.boundary + "--\n\n";
    // Fill with whole base64 lines, then one shorter line, to the exact size.
    std::size_t fill =
        size > message.size() + tail.size() ? size - message.size() - tail.size() : 0;
    append_base64_lines(random, message, fill / 77);
    std::size_t rest = fill % 77;
    if (rest > 0) {
        // rest - 1 characters plus an LF make exactly rest bytes.
        append_base64_chars(random, message, rest - 1);
        message += '\n';
    }
    message += tail;
    out += message;
}

namespace {

// One line of words after `prefix`, wrapped before `width` columns.
void append_wrapped_line(random_source& random, std::string& out, std::string_view prefix,
                         std::size_t width) {
    // line_start is taken before the prefix, so the prefix counts toward the width.
    std::size_t line_start = out.size();
    out += prefix;
    append_words_up_to(random, out, line_start, width);
    out += '\n';
}

// Counts LF bytes, so a folded field counts one line per physical line.
std::size_t count_lines(std::string_view text) {
    std::size_t lines = 0;
    for (char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

// name is used in addresses and in the Subject tag, and title is used in List-Id.
struct mailing_list {
    std::string_view name, domain, title;
};

constexpr std::array<mailing_list, 6> mailing_lists = {{
    {"dev", "lists.example.net", "Development discussion"},
    {"users", "lists.example.net", "Questions and answers for users"},
    {"announce", "lists.example.org", "Release announcements"},
    {"help", "lists.example.org", "Getting help"},
    {"devel", "lists.example.com", "Developers"},
    {"general", "lists.example.edu", "General discussion"},
}};

void append_list_address(std::string& out, const mailing_list& list, std::string_view suffix) {
    out += list.name;
    out += suffix;
    out += '@';
    out += list.domain;
}

// "On <date>, Ann Lee wrote:" before a quote.
void append_attribution(std::string& out, std::uint64_t seconds, const person& author) {
    out += "On ";
    append_header_date(out, to_calendar(seconds));
    out += ", ";
    out += author.first;
    out += ' ';
    out += author.last;
    out += " wrote:\n";
}

// The fields a list server adds, with a few X- fields, as long as the
// header stays within `line_budget` lines.
void add_list_fields(random_source& random, const mailing_list& list, const person& subscriber,
                     std::size_t line_budget, std::vector<std::string>& fields) {
    // Always pushes eight fixed fields, then min(draw of 0 to 2, line_budget) X- fields. Each
    // pushed string is a single line ending in LF, so line_budget counts lines. The fields come in
    // a fixed order here, and the caller decides where they go in the header.
    std::string f = "Sender: \"";
    f += list.name;
    f += "\" <";
    append_list_address(f, list, "-bounces");
    fields.push_back(f + ">\n");
    f = "Errors-To: ";
    append_list_address(f, list, "-bounces");
    fields.push_back(f + '\n');
    f = "List-Id: ";
    f += list.title;
    f += " <";
    f += list.name;
    f += '.';
    f += list.domain;
    fields.push_back(f + ">\n");
    f = "List-Unsubscribe: <https://";
    f += list.domain;
    f += "/options/";
    f += list.name;
    f += ">, <mailto:";
    append_list_address(f, list, "-request");
    fields.push_back(f + "?subject=unsubscribe>\n");
    f = "List-Archive: <https://";
    f += list.domain;
    f += "/archives/";
    f += list.name;
    fields.push_back(f + "/>\n");
    f = "List-Post: <mailto:";
    append_list_address(f, list, "");
    fields.push_back(f + ">\n");
    fields.emplace_back("Precedence: list\n");
    f = "X-Mailing-List: ";
    append_list_address(f, list, "");
    fields.push_back(f + '\n');
    std::size_t extra = std::min<std::size_t>(random_below(random, 3), line_budget);
    // The kinds rotate from a random start, so two extras are never of the same kind. For example,
    // a start of 3 gives X-BeenThere and then X-Spam-Status.
    for (std::size_t i = 0, kind = random_below(random, 4); i < extra; ++i, kind = (kind + 1) % 4) {
        if (kind == 0) {
            f = "X-Spam-Status: No, score=-";
            append_number(f, random_below(random, 5));
            f += '.';
            append_number(f, random_below(random, 10));
            f += " required=5.0 tests=BAYES_00\n";
        } else if (kind == 1) {
            f = "X-Virus-Scanned: by scanner at ";
            f += list.domain;
            f += '\n';
        } else if (kind == 2) {
            f = "X-Original-To: ";
            append_address(f, subscriber);
            f += '\n';
        } else {
            f = "X-BeenThere: ";
            append_list_address(f, list, "");
            f += '\n';
        }
        fields.push_back(f);
    }
}

}  // namespace

void append_mailing_list_message(random_source& random, std::uint64_t index, std::string& out) {
    // start lies before the separator line, so the size target covers the whole message.
    const std::size_t start = out.size();
    const mailing_list& list = mailing_lists[random_below(random, mailing_lists.size())];
    const person sender = pick_person(random);
    const person subscriber = pick_person(random);
    const person quoted = pick_person(random);
    const bool reply = random_below(random, 3) != 0;
    // Busy lists: a message every five minutes or so.
    const std::uint64_t seconds = message_seconds(random, index, 300);
    const calendar_time t = to_calendar(seconds);
    // Most messages a little over 3 KB, one in eight up to 6 KB.
    const std::size_t size = random_below(random, 8) != 0 ? 3000 + random_below(random, 500)
                                                          : 3500 + random_below(random, 2300);

    std::string bounces;
    append_list_address(bounces, list, "-bounces");
    // The separator names the list's bounces address rather than the sender, matching Return-Path.
    append_separator_line(out, bounces, t);

    // Relays prepend their Received: fields, so these come first.
    std::vector<std::string> trace, author, listed;
    // The three groups are gathered separately so their lines can be counted and their order
    // chosen before anything is written.
    std::string f = "Return-Path: <" + bounces + ">\n";
    trace.push_back(f);
    const std::size_t hops = 2 + random_below(random, 2);
    for (std::size_t i = 0; i < hops; ++i) {
        f.clear();
        // The first hop comes from the list's domain, the second from the sender's domain, and a
        // third, if any, from a random domain.
        std::string_view from = i == 0   ? list.domain
                                : i == 1 ? sender.domain
                                         : pick(random, domains);
        // Each hop is written in the two-line or three-line form at random.
        append_received(random, f, from, subscriber, t, random_below(random, 2) == 0);
        trace.push_back(f);
    }
    f.clear();
    // Uses 2 to 4 signature lines, which makes the field 4 to 6 lines long.
    append_dkim_signature(random, f, sender.domain, 2 + random_below(random, 3));
    trace.push_back(f);

    f = "Date: ";
    append_header_date(f, t);
    author.push_back(f + '\n');
    f = "From: ";
    append_mailbox(random, f, sender);
    author.push_back(f + '\n');
    f = "To: ";
    append_list_address(f, list, "");
    author.push_back(f + '\n');
    if (random_below(random, 3) == 0) {
        std::size_t copies = 1 + random_below(random, 2);
        f = "Cc: ";
        for (std::size_t i = 0; i < copies; ++i) {
            if (i > 0) {
                f += ",\n    ";
            }
            append_mailbox(random, f, pick_person(random));
        }
        author.push_back(f + '\n');
    }
    f = "Subject: ";
    std::string tag = "[" + std::string(list.name) + "] ";
    if (reply) {
        // Gives either "Re: [dev] " or "[dev] Re: ".
        f += random_below(random, 2) == 0 ? "Re: " + tag : tag + "Re: ";
    } else {
        f += tag;
    }
    append_words(random, f, 2 + random_below(random, 6));
    author.push_back(f + '\n');
    f = "Message-ID: ";
    append_message_id(random, f, sender.domain);
    author.push_back(f + '\n');
    if (reply) {
        // A thread's ids, one to a line; the last is the message replied to.
        std::size_t depth = 2 + random_below(random, 4);
        f = "References:";
        std::string last;
        for (std::size_t i = 0; i < depth; ++i) {
            f += i == 0 ? " " : "\n ";
            last.clear();
            append_message_id(random, last, pick(random, domains));
            f += last;
        }
        author.push_back(f + '\n');
        author.push_back("In-Reply-To: " + last + '\n');
    }
    author.emplace_back("MIME-Version: 1.0\n");
    author.emplace_back(random_below(random, 2) == 0
                            ? "Content-Type: text/plain; charset=utf-8\n"
                            : "Content-Type: text/plain; charset=us-ascii; "
                              "format=flowed\n");
    author.emplace_back(random_below(random, 3) == 0 ? "Content-Transfer-Encoding: 8bit\n"
                                                     : "Content-Transfer-Encoding: 7bit\n");
    // Mailers order these fields each their own way.
    for (std::size_t swaps = random_below(random, 4); swaps > 0; --swaps) {
        std::size_t a = random_below(random, author.size());
        std::size_t b = random_below(random, author.size());
        std::swap(author[a], author[b]);
    }

    std::size_t lines = 0;
    for (const std::vector<std::string>* part : {&trace, &author}) {
        for (const std::string& field : *part) {
            lines += count_lines(field);
        }
    }
    // At most 40 lines in all, 8 of them the list's own fields.
    add_list_fields(random, list, subscriber, lines < 32 ? 32 - lines : 0, listed);
    // Some servers put their fields above the author's, some below.
    const bool list_first = random_below(random, 3) == 0;
    // Trace fields always come first, and only the list and author groups trade places.
    for (const std::vector<std::string>* part :
         {&trace, list_first ? &listed : &author, list_first ? &author : &listed}) {
        for (const std::string& field : *part) {
            out += field;
        }
    }
    out += '\n';

    // The signature and the list's footer close the body.
    std::string tail = "-- \n";
    tail += sender.first;
    tail += ' ';
    tail += sender.last;
    tail += '\n';
    if (random_below(random, 2) == 0) {
        append_wrapped_line(random, tail, "", 40);
    }
    tail += "\n_______________________________________________\n";
    tail += list.name;
    tail += " mailing list\n";
    append_list_address(tail, list, "");
    tail += "\nhttps://";
    tail += list.domain;
    tail += "/listinfo/";
    tail += list.name;
    tail += '\n';

    const std::size_t width = 60 + random_below(random, 13);
    // full() is true once the bytes since start, plus tail, plus the final LF reach size. It is
    // checked before each line, so the message can pass size by one line plus the empty lines that
    // close a block.
    auto full = [&] { return out.size() - start + tail.size() + 1 >= size; };
    if (random_below(random, 2) == 0) {
        out += "Hi ";
        out += quoted.first;
        out += ",\n\n";
    }
    if (reply) {
        // The quoted mail is dated from 600 s to a day plus 600 s before this message. seconds is
        // at least the 2004 start, so the subtraction cannot wrap.
        append_attribution(out, seconds - 600 - random_below(random, 86400), quoted);
    }
    // Each round writes, in replies, 1 to 5 "> " lines and sometimes 1 to 3 "> > " lines followed
    // by an empty line. It then writes 1 to 5 new lines and an empty line.
    while (!full()) {
        if (reply) {
            for (std::size_t n = 1 + random_below(random, 5); n > 0 && !full(); --n) {
                append_wrapped_line(random, out, "> ", width);
            }
            if (random_below(random, 3) == 0) {
                for (std::size_t n = 1 + random_below(random, 3); n > 0 && !full(); --n) {
                    append_wrapped_line(random, out, "> > ", width);
                }
            }
            out += '\n';
        }
        for (std::size_t n = 1 + random_below(random, 5); n > 0 && !full(); --n) {
            // Someone's "From ..." at a line start, quoted as folders store it.
            append_wrapped_line(random, out, random_below(random, 30) == 0 ? ">From " : "", width);
        }
        out += '\n';
    }
    out += tail;
    out += '\n';
}

void append_mailing_list_crlf_message(random_source& random, std::uint64_t index,
                                      std::string& out) {
    // Generates the message first, then copies it with a CR before every LF. Every line, empty
    // ones included, thus ends in CR LF, and the message grows by one byte per line.
    std::string message;
    append_mailing_list_message(random, index, message);
    for (char c : message) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
}

// Date:, From:, To:, now and then a Cc: where `may_copy`, Subject: and
// Message-ID:, the last without its LF: the header lines every shape but
// the oldest writes alike.
void append_core_headers(random_source& random, std::string& out, const calendar_time& t,
                         const person& sender, const person& to, bool reply, bool may_copy) {
    // Callers go on with "\n" plus more fields or with a bare LF. When may_copy is true, at most
    // one Cc mailbox is added.
    out += "Date: ";
    append_header_date(out, t);
    out += "\nFrom: ";
    append_mailbox(random, out, sender);
    out += "\nTo: ";
    append_mailbox(random, out, to);
    if (may_copy && random_below(random, 3) == 0) {
        out += "\nCc: ";
        append_mailbox(random, out, pick_person(random));
    }
    out += "\nSubject: ";
    if (reply) {
        out += "Re: ";
    }
    append_words(random, out, 2 + random_below(random, 6));
    out += "\nMessage-ID: ";
    append_message_id(random, out, sender.domain);
}

void append_small_message(random_source& random, std::uint64_t index, std::string& out) {
    // start marks the separator line, from which the 1,000-byte limit below is measured.
    const std::size_t start = out.size();
    const person sender = pick_person(random);
    const person to = pick_person(random);
    const bool reply = random_below(random, 3) == 0;
    // Many small messages: one a minute or so.
    const calendar_time t = to_calendar(message_seconds(random, index, 60));

    append_separator_line(out, sender, t);
    out += "Return-Path: <";
    append_address(out, sender);
    out += ">\n";
    // The six lines are Return-Path, Date, From, To, Subject and Message-ID. may_copy is false, so
    // a Cc line can come only from the extras below, and those are counted there.
    std::size_t lines = 6;  // Return-Path to Message-ID
    if (random_below(random, 8) != 0) {
        // Taken over TLS, as most mail is now, which the relay notes on
        // a line of its own.
        const std::size_t received = out.size();
        append_received(random, out, sender.domain, to, t, true);
        // find stops at the first LF after the field's start, so the TLS note becomes the field's
        // second line, folded by its tab. The three-line Received field plus this note make the 4
        // lines counted.
        out.insert(out.find('\n', received) + 1,
                   "\t(using TLSv1.3 with cipher TLS_AES_256_GCM_SHA384 (256/256 bits))\n");
        lines += 4;
    }
    append_core_headers(random, out, t, sender, to, reply, false);
    out += '\n';
    if (reply) {
        std::string replied;
        append_message_id(random, replied, to.domain);
        out += "In-Reply-To: " + replied + "\nReferences: ";
        append_message_id(random, out, sender.domain);
        out += ' ' + replied + '\n';
        lines += 2;
    }
    // At most 12 header lines, at least 7.
    if (lines + 2 <= 12 && random_below(random, 4) != 0) {
        out += "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8; format=flowed\n";
        lines += 2;
    }
    std::size_t kind = random_below(random, 4);
    // Adds 1 or 2 extra fields while the header is under 12 lines, rotating their kinds. Since at
    // least one always fits, the smallest header is 6 + 1 = 7 lines.
    for (std::size_t extra = 1 + random_below(random, 2); extra > 0 && lines < 12; --extra) {
        if (kind == 0) {
            out += "User-Agent: Example Mail/4.";
            append_number(out, random_below(random, 10));
            out += " (X11; Linux x86_64)";
        } else if (kind == 1) {
            out += "Content-Transfer-Encoding: 7bit";
        } else if (kind == 2) {
            out += "Cc: ";
            append_mailbox(random, out, pick_person(random));
        } else {
            out += "Reply-To: ";
            append_mailbox(random, out, sender);
        }
        out += '\n';
        kind = (kind + 1) % 4;
        ++lines;
    }
    out += '\n';
    // A line or a few; never more than 1,000 bytes in all.
    for (std::size_t n = 1 + random_below(random, 4); n > 0; --n) {
        append_wrapped_line(random, out, "", 50 + random_below(random, 23));
        // Stops once one more line of up to 72 columns and its LF could carry the message past
        // 1,000 bytes from the separator line.
        if (out.size() - start + 72 + 1 > 1000) {
            break;
        }
    }
    out += '\n';
}

namespace {

// How long a long line should be: the writers below stop at the first piece
// that reaches it, which adds up to 450 characters, so lines are 600 to 4,000.
std::size_t long_line_length(random_source& random) {
    // Gives 600 to 3549.
    return 600 + random_below(random, 2950);
}

// Paragraphs, tables and links, all on one line.
void append_html_line(random_source& random, std::string& out, std::size_t length) {
    const std::size_t line_start = out.size();
    // The length is checked only between pieces. One piece in six is a table, one in six a link,
    // and the rest are paragraphs.
    while (out.size() - line_start < length) {
        std::size_t kind = random_below(random, 6);
        if (kind == 0) {
            out += "<table width=\"100%\" cellpadding=\"0\"><tr>";
            for (std::size_t n = 2 + random_below(random, 4); n > 0; --n) {
                out += "<td style=\"padding:4px;border:1px solid #dddddd\">";
                append_words(random, out, 1 + random_below(random, 3));
                out += "</td>";
            }
            out += "</tr></table>";
        } else if (kind == 1) {
            out += "<a href=\"https://";
            out += pick(random, domains);
            out += "/t/";
            append_hex(random, out, 24);
            out += "\" style=\"color:#1a73e8\">";
            append_words(random, out, 1 + random_below(random, 4));
            out += "</a>";
        } else {
            out += "<p style=\"margin:0 0 12px 0\">";
            // n counts down, so bold falls on n = 31, 22, 13 and 4.
            for (std::size_t n = 8 + random_below(random, 30); n > 0; --n) {
                out += n % 9 == 4 ? " <b>" : " ";
                out += pick(random, words);
                if (n % 9 == 4) {
                    out += "</b>";
                }
            }
            out += "</p>";
        }
    }
    out += '\n';
}

// A paragraph as a flowed mailer writes it: one line, however long.
void append_paragraph_line(random_source& random, std::string& out, std::size_t length) {
    const std::size_t line_start = out.size();
    while (out.size() - line_start < length) {
        // There is no separator before the first word, and one word gap in eight becomes ". ".
        if (out.size() > line_start) {
            out += random_below(random, 8) == 0 ? ". " : " ";
        }
        out += pick(random, words);
    }
    out += ".\n";
}

// A row of an exported table: numbers, a date, a person, and notes.
void append_csv_line(random_source& random, std::string& out, std::size_t length,
                     const calendar_time& t) {
    // The first four columns match the header row "id,date,name,address,notes". After them come
    // repeating groups of quoted words, an amount with a two-digit fraction and 8 hex digits, so
    // the column count varies from row to row.
    const std::size_t line_start = out.size();
    append_number(out, random_below(random, 1000000));
    out += ',';
    append_day_month_year(out, t);
    out += ',';
    person p = pick_person(random);
    out += p.first;
    out += ' ';
    out += p.last;
    out += ',';
    append_address(out, p);
    while (out.size() - line_start < length) {
        out += ",\"";
        append_words(random, out, 1 + random_below(random, 6));
        out += "\",";
        append_number(out, random_below(random, 100000));
        out += '.';
        append_number(out, random_below(random, 100), 2);
        out += ',';
        append_hex(random, out, 8);
    }
    out += '\n';
}

// A log line with a long payload, as pasted from a server's log.
void append_log_line(random_source& random, std::string& out, std::size_t length,
                     const calendar_time& t) {
    // The month and the space-padded day match the separator date, and the process number runs
    // from 1000 to 30999.
    const std::size_t line_start = out.size();
    out += t.month;
    out += t.day < 10 ? "  " : " ";
    append_number(out, t.day);
    out += ' ';
    append_clock(out, t);
    out += " web";
    append_number(out, random_below(random, 8));
    out += " app[";
    append_number(out, 1000 + random_below(random, 30000));
    out += "]: request id=";
    append_hex(random, out, 16);
    out += " status=200 payload={";
    bool first = true;
    while (out.size() - line_start < length) {
        // Only the first key is written without a leading comma.
        out += first ? "\"" : ",\"";
        first = false;
        out += pick(random, words);
        out += "\":\"";
        append_words(random, out, 1 + random_below(random, 4));
        out += '"';
    }
    out += "}\n";
}

}  // namespace

void append_short_headers_message(random_source& random, std::uint64_t index, std::string& out) {
    const person sender = pick_person(random);
    const person to = pick_person(random);
    const bool reply = random_below(random, 3) == 0;
    const calendar_time t = to_calendar(message_seconds(random, index, 600));

    // Seven header lines, separator included: mail as a small server or an
    // archive keeps it, nearly all body.
    append_separator_line(out, sender, t);
    // Adds no trailing empty line of its own, because append_text ends each paragraph, and thus
    // the body, with one.
    append_core_headers(random, out, t, sender, to, reply, false);
    out += "\nContent-Type: text/plain; charset=utf-8\n\n";
    // The text target is 6000 to 8047 bytes.
    append_text(random, out, 6000 + random_below(random, 2048), reply);
}

void append_long_lines_message(random_source& random, std::uint64_t index, std::string& out) {
    const person sender = pick_person(random);
    const person to = pick_person(random);
    const bool reply = random_below(random, 4) == 0;
    const calendar_time t = to_calendar(message_seconds(random, index, 1800));
    const std::size_t kind = random_below(random, 20);  // HTML, flowed text, or records
    // kind 0 to 6 (7 in 20) gives HTML and 7 to 14 (8 in 20) gives flowed text. The remaining 5 in
    // 20 are records, split evenly between CSV and log lines by a later draw.
    const bool html = kind < 7, flowed = kind >= 7 && kind < 15;
    // The long lines add up to about this many bytes.
    const std::size_t body_size = 5000 + random_below(random, 32 * 1024);

    append_separator_line(out, sender, t);
    out += "Return-Path: <";
    append_address(out, sender);
    out += ">\n";
    // The Received field is two or three lines at random.
    append_received(random, out, sender.domain, to, t, random_below(random, 2) == 0);
    append_core_headers(random, out, t, sender, to, reply, true);
    if (reply) {
        out += "\nIn-Reply-To: ";
        append_message_id(random, out, to.domain);
    }
    out += "\nMIME-Version: 1.0\nContent-Type: ";
    out += html     ? "text/html; charset=utf-8"
           : flowed ? "text/plain; charset=utf-8; format=flowed; delsp=no"
                    : "text/plain; charset=utf-8";
    if (random_below(random, 2) == 0) {
        out += "\nContent-Transfer-Encoding: 8bit";
    }
    if (random_below(random, 2) == 0) {
        out += "\nX-Mailer: Example Mail 4.";
        append_number(out, random_below(random, 10));
    }
    out += "\n\n";

    // The body size is counted from after the empty line that ends the header. It is checked only
    // between lines, so the body can exceed body_size by one long line.
    const std::size_t body_start = out.size();
    if (html) {
        out += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head>\n<body>\n";
        while (out.size() - body_start < body_size) {
            append_html_line(random, out, long_line_length(random));
        }
        out += "</body>\n</html>\n";
    } else {
        out += "Hi ";
        out += to.first;
        out += ",\n\n";
        const bool csv = random_below(random, 2) == 0;
        // Record bodies start with a short wrapped line and an empty line, and CSV bodies also get
        // the header row.
        if (!flowed) {
            append_wrapped_line(random, out, "", 60);
            out += csv ? "\nid,date,name,address,notes\n" : "\n";
        }
        while (out.size() - body_start < body_size) {
            std::size_t length = long_line_length(random);
            if (flowed) {
                append_paragraph_line(random, out, length);
                // Each flowed paragraph is a single line, so an empty line separates paragraphs.
                out += '\n';
            } else if (csv) {
                append_csv_line(random, out, length, t);
            } else {
                append_log_line(random, out, length, t);
            }
        }
        // Flowed bodies already end with an empty line, so only record bodies need one before
        // "Regards,".
        out += flowed ? "Regards,\n" : "\nRegards,\n";
        out += sender.first;
        out += '\n';
    }
    out += '\n';
}

namespace {

// Each entry holds a name, a description and the generator that appends one message of that shape.
constexpr std::array<folder_shape, 6> shapes = {{
    {"attachments", "mixed mail, about 60 KB a message: text, HTML and base64 attachments",
     append_attachments_message},
    {"mailing-list", "list traffic of 3-6 KB: long folded headers, quoted replies, list footers",
     append_mailing_list_message},
    {"mailing-list-crlf", "mailing-list with every line ended by CR LF",
     append_mailing_list_crlf_message},
    {"small", "messages under 1 KB, nearly all header", append_small_message},
    {"long-lines", "about 23 KB: HTML, flowed text, CSV and logs in lines of 600-4,000 characters",
     append_long_lines_message},
    {"short-headers", "about 7 KB of wrapped text under seven header lines",
     append_short_headers_message},
}};

}  // namespace

std::span<const folder_shape> folder_shapes() {
    // The span covers the static table and stays valid for the whole program.
    return shapes;
}

const folder_shape* find_folder_shape(std::string_view name) {
    for (const folder_shape& shape : shapes) {
        // The name has to match exactly, case included. A match returns a pointer into the static
        // table, and no match returns nullptr.
        if (shape.name == name) {
            return &shape;
        }
    }
    return nullptr;
}

}  // namespace quorlin_bench
