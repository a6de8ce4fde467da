// Writes a benchmark folder or message file:
//
//   generate_folder [--shape NAME] FOLDER SIZE_MIB [SEED]
//                                  messages of that shape until the folder
//                                  holds at least SIZE_MIB MiB; prints
//                                  "<messages> <bytes>"
//   generate_folder --message FILE BYTES
//                                  one message of exactly BYTES
//
// Shapes, so that the figures cover the mail people keep:
//   attachments        (the default) mixed mail, about 60 KB a message: text,
//                      HTML and base64 attachments
//   mailing-list       list traffic of 3-6 KB: long folded headers, quoted
//                      replies, list footers
//   mailing-list-crlf  mailing-list with every line ended by CR LF
//   small              messages under 1 KB, nearly all header
//   long-lines         about 23 KB: HTML, flowed text, CSV and logs in lines
//                      of 600-4,000 characters
//
// The output is the same for the same arguments on every machine.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "folder_generator.h"

namespace {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

int fail(const char* file, const char* reason) {
    std::fprintf(stderr, "generate_folder: %s: %s\n", file, reason);
    return 1;
}

bool parse_count(const char* text, unsigned long long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

bool write_and_close(file_handle file, const char* path, const std::string& data) {
    if (std::fwrite(data.data(), 1, data.size(), file.get()) != data.size()) {
        fail(path, std::strerror(errno));
        return false;
    }
    if (std::fclose(file.release()) != 0) {
        fail(path, std::strerror(errno));
        return false;
    }
    return true;
}

int write_message(const char* path, unsigned long long size) {
    file_handle file(std::fopen(path, "wb"));
    if (!file) {
        return fail(path, std::strerror(errno));
    }
    quorlin_bench::random_source random{quorlin_bench::default_seed ^ size};
    std::string message;
    quorlin_bench::append_message_of_size(random, static_cast<std::size_t>(size), message);
    return write_and_close(std::move(file), path, message) ? 0 : 1;
}

int write_folder(const char* path, unsigned long long size_mib, unsigned long long seed,
                 quorlin_bench::message_appender append_message) {
    file_handle file(std::fopen(path, "wb"));
    if (!file) {
        return fail(path, std::strerror(errno));
    }
    const unsigned long long target = size_mib * 1024 * 1024;
    quorlin_bench::random_source random{seed};
    // A message that would take the folder more than an eighth past its
    // size is left out, so that small folders stay near their size.
    const unsigned long long limit = target + target / 8;
    std::string chunk, message;
    unsigned long long written = 0, messages = 0, made = 0;
    // Messages are written in chunks of a few MiB, so memory stays small.
    while (written < target) {
        chunk.clear();
        while (chunk.size() < (4u << 20) && written + chunk.size() < target) {
            message.clear();
            append_message(random, made++, message);
            if (written + chunk.size() + message.size() <= limit) {
                chunk += message;
                ++messages;
            }
        }
        if (std::fwrite(chunk.data(), 1, chunk.size(), file.get()) != chunk.size()) {
            return fail(path, std::strerror(errno));
        }
        written += chunk.size();
    }
    if (!write_and_close(std::move(file), path, std::string())) {
        return 1;
    }
    std::printf("%llu %llu\n", messages, written);
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: generate_folder [--shape NAME] FOLDER SIZE_MIB [SEED]\n"
                 "       generate_folder --message FILE BYTES\n"
                 "shapes:\n");
    for (const quorlin_bench::folder_shape& shape : quorlin_bench::folder_shapes()) {
        std::fprintf(stderr, "  %-18.*s %.*s\n", static_cast<int>(shape.name.size()),
                     shape.name.data(), static_cast<int>(shape.description.size()),
                     shape.description.data());
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long long a = 0, seed = quorlin_bench::default_seed;
    if (argc == 4 && std::strcmp(argv[1], "--message") == 0 && parse_count(argv[3], a) &&
        a >= 1024) {
        return write_message(argv[2], a);
    }
    const quorlin_bench::folder_shape* shape = &quorlin_bench::folder_shapes().front();
    int first = 1;
    if (argc >= 3 && std::strcmp(argv[1], "--shape") == 0) {
        shape = quorlin_bench::find_folder_shape(argv[2]);
        first = 3;
        if (shape == nullptr) {
            std::fprintf(stderr, "generate_folder: unknown shape: %s\n", argv[2]);
        }
    }
    const int rest = argc - first;
    if (shape != nullptr && (rest == 2 || rest == 3) &&
        std::strcmp(argv[first], "--message") != 0 && std::strcmp(argv[first], "--shape") != 0 &&
        parse_count(argv[first + 1], a) && a > 0 &&
        (rest == 2 || parse_count(argv[first + 2], seed))) {
        return write_folder(argv[first], a, seed, shape->append);
    }
    return usage();
}
