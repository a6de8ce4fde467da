// The l and v commands. l prints two lines per message, the entry name and
// the date line; v one line per message with its size, its date as numbers
// and its entry name, for programs that read the listing.
#include <cerrno>
#include <charconv>
#include <cstring>

#include "command_steps.h"
#include "commands.h"
#include "console.h"
#include "entry_name.h"
#include "folder_access.h"
#include "line_scanner.h"
#include "mail_date.h"
#include "message_selection.h"

namespace quorlin {

namespace {

bool write_to_stdout(int, std::string_view data) {
    return os_write_stdout(data);
}

// The number in decimal, right-aligned in `width` columns; returns where
// it ends.
char* write_number(char* out, std::uint64_t value, std::size_t width = 0) {
    std::array<char, 20> digits;
    auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    (void)ec;
    auto size = static_cast<std::size_t>(end - digits.data());
    for (; width > size; --width) {
        *out++ = ' ';
    }
    std::memcpy(out, digits.data(), size);
    return out + size;
}

enum class listing_form { name_and_date_lines, one_line_with_size };

// Gathers each message's entry from the lines the pass hands out and
// writes it once the message has ended.
class entry_printer {
  public:
    entry_printer(block_writer& out, listing_form form) : out_(out), form_(form) {}

    void header(line_kind kind, std::string_view line, std::uint32_t number) {
        if (kind == line_kind::separator) {
            start_entry(entry_, number);
            last_header_line_ = 0;
            if (form_ == listing_form::name_and_date_lines) {
                date_field(strip_newline(line), date_);
            } else {
                start_message_date(time_, line);
            }
        } else if (kind == line_kind::empty) {
            last_header_line_ = number - 1;
        } else if (kind == line_kind::date) {
            if (form_ == listing_form::one_line_with_size) {
                take_date_line(time_, line);
            }
        } else {
            take_header_line(entry_, kind, line, number);
        }
    }
    void found(std::uint32_t, const message_span& span, std::uint32_t last_line, bool) {
        // Written straight into the output's buffer: the name, ".eml", the
        // date line and the count, or the size, the date and the name.
        constexpr std::size_t most = name_limit + date_field_limit + 64;
        char* const start = out_.room(most);
        char* at = start;
        auto put = [&at](std::string_view text) {
            std::memcpy(at, text.data(), text.size());
            at += text.size();
        };
        if (form_ == listing_form::name_and_date_lines) {
            // The count runs to the subject line, or without one to the
            // header section's last line.
            std::uint32_t header_end = last_header_line_ != 0 ? last_header_line_ : last_line;
            at = write_entry_name(entry_, at);
            put(".eml\n");
            put(date_.view());
            *at++ = ' ';
            at = write_number(
                at, (entry_.subject_line != 0 ? entry_.subject_line : header_end) - entry_.number);
            *at++ = '\n';
        } else {
            numeric_date_text date;
            numeric_date(date_of(time_), date);
            at = write_number(at, span.end - span.start, 12);
            *at++ = ' ';
            put(date.view());
            *at++ = ' ';
            at = write_entry_name(entry_, at);
            put(".eml\n");
        }
        out_.commit(at);
    }
    void missing(std::uint32_t) {}
    // The date comes from a Date: line, a line of note like the others.
    bool other_lines_wanted() const { return false; }

  private:
    block_writer& out_;
    listing_form form_;
    message_entry entry_;
    date_text date_;                      // the date line's, for the first form
    std::uint32_t last_header_line_ = 0;  // 0 until the header section's empty line
    message_date time_;                   // the one-line form's
};

command_outcome list_folder(const std::string& folder_path, listing_form form) {
    locked_folder folder;
    if (command_result failed = open_folder(folder_path, folder_mode::read, folder)) {
        return {*failed};
    }
    if (form == listing_form::one_line_with_size) {
        // A program reading the listing must not take another file for an
        // empty folder.
        if (command_result failed = check_mail_folder(folder.fd.get(), folder_path)) {
            return {*failed};
        }
    }
    line_scanner scanner(folder.fd.get());
    block_writer out(1, write_to_stdout);
    entry_printer printer(out, form);
    if (!select_messages(scanner, message_choice{{}, true}, printer)) {
        // What is still buffered is dropped: a listing cut short by a read
        // error must not pass for a whole one.
        return {failure_of_reading(folder_path, scanner)};
    }
    if (!out.flush()) {
        return {failure_of("standard output", out.error())};
    }
    return {};
}

}  // namespace

command_outcome list_archive(const std::string& folder_path) {
    return list_folder(folder_path, listing_form::name_and_date_lines);
}

command_outcome list_archive_with_sizes(const std::string& folder_path) {
    return list_folder(folder_path, listing_form::one_line_with_size);
}

}  // namespace quorlin
