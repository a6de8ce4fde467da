// Times several commands in turn, one run of each per round (A, B, A, B,
// ...), so that whatever else the machine does during the measurement falls
// on all of them alike and the ratio of their medians means something.
//
//   time_in_turn [OPTIONS] NAME COMMAND [NAME COMMAND ...]
//
//   --runs N         timed rounds (default 5)
//   --warmup N       untimed rounds first (default 1)
//   --prepare CMD    run through /bin/sh -c before every run of every
//                    command, untimed
//   --no-shell       run the commands without a shell: each is split into
//                    words as sh would split plain words, 'quoted' and
//                    "quoted" text; without it they run through /bin/sh -c,
//                    whose start-up (about 1 ms) is part of the time
//   --csv FILE       one row per command: name, runs, median wall, median
//                    CPU (user + sys), median user, median sys, the largest
//                    peak resident set of its runs in KiB
//   --runs-csv FILE  one row per timed run
//   --memory         also watch each process's own memory: its anonymous
//                    (private) pages and its mapped file pages, read from
//                    /proc/PID/status every 0.2 ms and once more as it
//                    exits (stopped there by ptrace), for the peak of each.
//                    For memory runs, not timed ones: the watching costs
//                    the other core's time and slows the process a little.
//
// Standard input and output of the commands are /dev/null; standard error
// is kept. The wall time runs from just before the process starts to just
// after it is reaped; CPU time and the peak resident set are wait4's, and
// take in the processes the command itself waited for (a shell's commands).
// Any command or prepare command that fails ends the measurement.
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" char** environ;

namespace {

struct command {
    std::string name;
    std::string text;
    std::vector<std::string> words;  // with --no-shell
};

struct sample {
    double wall = 0;
    double user = 0;
    double sys = 0;
    long max_rss_kib = 0;
    long peak_anon_kib = -1;  // with --memory; -1 when not watched
    long peak_file_kib = -1;
};

struct settings {
    int runs = 5;
    int warmup = 1;
    std::string prepare;
    bool no_shell = false;
    bool memory = false;
    std::string csv;
    std::string runs_csv;
    std::vector<command> commands;
};

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "time_in_turn: %s\n", message.c_str());
    std::exit(1);
}

[[noreturn]] void usage() {
    std::fprintf(
        stderr,
        "usage: time_in_turn [--runs N] [--warmup N] [--prepare CMD] [--no-shell]\n"
        "                    [--memory] [--csv FILE] [--runs-csv FILE] NAME COMMAND [NAME COMMAND "
        "...]\n");
    std::exit(2);
}

// The words sh would make of plain words and quoted text. Anything that
// would need a shell to mean what it says is refused rather than passed on
// as a literal argument.
std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) {
                words.push_back(word);
                word.clear();
                in_word = false;
            }
            continue;
        }
        in_word = true;
        if (c == '\'') {
            std::size_t end = text.find('\'', i + 1);
            if (end == std::string::npos) {
                fail("unterminated ' in: " + text);
            }
            word.append(text, i + 1, end - i - 1);
            i = end;
        } else if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '$' || text[i] == '`') {
                    fail("needs a shell: " + text);
                }
                if (text[i] == '\\' && i + 1 < text.size() &&
                    std::strchr("\"\\", text[i + 1]) != nullptr) {
                    ++i;
                }
                word += text[i];
            }
            if (i == text.size()) {
                fail("unterminated \" in: " + text);
            }
        } else if (c == '\\') {
            if (i + 1 == text.size()) {
                fail("trailing \\ in: " + text);
            }
            word += text[++i];
        } else if (std::strchr("|&;<>()$`*?[", c) != nullptr ||
                   (std::strchr("#~", c) != nullptr && word.empty())) {
            fail("needs a shell: " + text);
        } else {
            word += c;
        }
    }
    if (in_word) {
        words.push_back(word);
    }
    if (words.empty()) {
        fail("empty command");
    }
    return words;
}

int parse_count(const char* text, int least) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < least || value > 1000000) {
        usage();
    }
    return static_cast<int>(value);
}

settings parse_arguments(int argc, char** argv) {
    settings s;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        std::string option = argv[i];
        if (option == "--no-shell") {
            s.no_shell = true;
            continue;
        }
        if (option == "--memory") {
            s.memory = true;
            continue;
        }
        if (i + 1 == argc) {
            usage();
        }
        const char* value = argv[++i];
        if (option == "--runs") {
            s.runs = parse_count(value, 1);
        } else if (option == "--warmup") {
            s.warmup = parse_count(value, 0);
        } else if (option == "--prepare") {
            s.prepare = value;
        } else if (option == "--csv") {
            s.csv = value;
        } else if (option == "--runs-csv") {
            s.runs_csv = value;
        } else {
            usage();
        }
    }
    if (i == argc || (argc - i) % 2 != 0) {
        usage();
    }
    for (; i < argc; i += 2) {
        command c{argv[i], argv[i + 1], {}};
        if (c.name.empty() || c.name.find_first_of(",\"\n") != std::string::npos) {
            fail("a name may not be empty nor hold a comma, quote or line end: " + c.name);
        }
        if (s.no_shell) {
            c.words = split_words(c.text);
        }
        s.commands.push_back(std::move(c));
    }
    return s;
}

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// RssAnon and RssFile of a running process, in KiB; false once it is gone
// (or has let go of its memory).
bool read_memory(pid_t pid, long& anon, long& file) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) {
        return false;
    }
    char line[256];
    int found = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        found += std::sscanf(line, "RssAnon: %ld", &anon);
        found += std::sscanf(line, "RssFile: %ld", &file);
    }
    std::fclose(f);
    return found == 2;
}

// Waits for a child started under ptrace, reading its memory until it
// exits; the exit stop lets the last reading see everything it held.
int watch_memory(pid_t pid, rusage& usage, sample& s) {
    int status = 0;
    if (waitpid(pid, &status, 0) < 0 || !WIFSTOPPED(status)) {  // stopped at its exec
        fail("ptrace: the command did not stop at its start");
    }
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    s.peak_anon_kib = 0;
    s.peak_file_kib = 0;
    auto note = [&] {
        long anon = 0, file = 0;
        if (read_memory(pid, anon, file)) {
            s.peak_anon_kib = std::max(s.peak_anon_kib, anon);
            s.peak_file_kib = std::max(s.peak_file_kib, file);
        }
    };
    for (;;) {
        pid_t got = wait4(pid, &status, WNOHANG, &usage);
        if (got < 0 && errno != EINTR) {
            fail(std::string("wait4: ") + std::strerror(errno));
        }
        if (got == pid && WIFSTOPPED(status)) {
            int signal = WSTOPSIG(status);
            if (signal == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXIT) {
                note();
                signal = 0;
            }
            ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
            continue;
        }
        if (got == pid) {
            return status;
        }
        note();
        usleep(200);
    }
}

// Starts `words` (found on PATH) with standard input and output on
// /dev/null, waits for it and returns what it cost. fork rather than
// posix_spawn: a child that shares this process's memory until it execs
// has this process's resident set counted in its peak, while a forked one
// carries only the few pages it copied.
sample run_once(const std::string& name, const std::vector<std::string>& words, bool memory) {
    std::vector<char*> args;
    for (const std::string& w : words) {
        args.push_back(const_cast<char*>(w.c_str()));
    }
    args.push_back(nullptr);
    int error_pipe[2];
    if (pipe2(error_pipe, O_CLOEXEC) != 0) {
        fail(std::string("pipe: ") + std::strerror(errno));
    }

    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) {
        fail(std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open("/dev/null", O_WRONLY);
        if (in >= 0 && out >= 0 && dup2(in, STDIN_FILENO) >= 0 && dup2(out, STDOUT_FILENO) >= 0 &&
            (!memory || ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0)) {
            execvp(args[0], args.data());
        }
        int error = errno;
        ssize_t ignored = write(error_pipe[1], &error, sizeof error);
        static_cast<void>(ignored);
        _exit(127);
    }
    close(error_pipe[1]);
    int error = 0;
    ssize_t got = read(error_pipe[0], &error, sizeof error);
    close(error_pipe[0]);
    int status = 0;
    rusage usage{};
    sample s;
    if (memory && got != static_cast<ssize_t>(sizeof error)) {
        status = watch_memory(pid, usage, s);
    } else {
        while (wait4(pid, &status, 0, &usage) < 0) {
            if (errno != EINTR) {
                fail(name + ": wait4: " + std::strerror(errno));
            }
        }
    }
    auto end = std::chrono::steady_clock::now();
    if (got == static_cast<ssize_t>(sizeof error)) {
        fail(name + ": " + words[0] + ": " + std::strerror(error));
    }
    if (WIFSIGNALED(status)) {
        fail(name + ": killed by signal " + std::to_string(WTERMSIG(status)));
    }
    if (WEXITSTATUS(status) != 0) {
        fail(name + ": exit status " + std::to_string(WEXITSTATUS(status)));
    }
    s.wall = std::chrono::duration<double>(end - start).count();
    s.user = seconds(usage.ru_utime);
    s.sys = seconds(usage.ru_stime);
    s.max_rss_kib = usage.ru_maxrss;  // KiB on Linux
    return s;
}

std::vector<std::string> shell_words(const std::string& text) {
    return {"/bin/sh", "-c", text};
}

sample run_command(const settings& s, const command& c) {
    if (!s.prepare.empty()) {
        run_once(c.name + " (prepare)", shell_words(s.prepare), false);
    }
    return run_once(c.name, s.no_shell ? c.words : shell_words(c.text), s.memory);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct summary {
    double wall, cpu, user, sys, wall_min, wall_max;
    long max_rss_kib, peak_anon_kib, peak_file_kib;
};

summary summarize(const std::vector<sample>& samples) {
    std::vector<double> wall, cpu, user, sys;
    long rss = 0, anon = -1, file = -1;
    for (const sample& x : samples) {
        anon = std::max(anon, x.peak_anon_kib);
        file = std::max(file, x.peak_file_kib);
        wall.push_back(x.wall);
        cpu.push_back(x.user + x.sys);
        user.push_back(x.user);
        sys.push_back(x.sys);
        rss = std::max(rss, x.max_rss_kib);
    }
    return {median(wall),
            median(cpu),
            median(user),
            median(sys),
            *std::min_element(wall.begin(), wall.end()),
            *std::max_element(wall.begin(), wall.end()),
            rss,
            anon,
            file};
}

std::FILE* open_output(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        fail(path + ": " + std::strerror(errno));
    }
    return f;
}

void close_output(std::FILE* f, const std::string& path) {
    if (std::ferror(f) != 0 || std::fclose(f) != 0) {
        fail(path + ": write failed");
    }
}

}  // namespace

int main(int argc, char** argv) {
    settings s = parse_arguments(argc, argv);
    const std::size_t n = s.commands.size();

    for (int round = 0; round < s.warmup; ++round) {
        for (const command& c : s.commands) {
            run_command(s, c);
        }
    }

    std::vector<std::vector<sample>> samples(n);
    for (int round = 0; round < s.runs; ++round) {
        std::printf("run %d/%d:", round + 1, s.runs);
        for (std::size_t i = 0; i < n; ++i) {
            samples[i].push_back(run_command(s, s.commands[i]));
            std::printf(" %s %.3f s", s.commands[i].name.c_str(), samples[i].back().wall);
            std::fflush(stdout);
        }
        std::printf("\n");
    }

    std::FILE* csv = s.csv.empty() ? nullptr : open_output(s.csv);
    if (csv != nullptr) {
        std::fprintf(csv,
                     "name,runs,median_wall_s,median_cpu_s,median_user_s,median_sys_s,"
                     "max_rss_kib,peak_anon_kib,peak_file_kib\n");
    }
    for (std::size_t i = 0; i < n; ++i) {
        summary m = summarize(samples[i]);
        std::printf("%-12s wall %.3f s (%.3f-%.3f), CPU %.3f s (user %.3f, sys %.3f), %ld KiB\n",
                    s.commands[i].name.c_str(), m.wall, m.wall_min, m.wall_max, m.cpu, m.user,
                    m.sys, m.max_rss_kib);
        if (m.peak_anon_kib >= 0) {
            std::printf("%-12s peak anonymous %ld KiB, peak mapped file %ld KiB\n",
                        s.commands[i].name.c_str(), m.peak_anon_kib, m.peak_file_kib);
        }
        if (csv != nullptr) {
            std::fprintf(csv, "%s,%d,%.6f,%.6f,%.6f,%.6f,%ld,%ld,%ld\n", s.commands[i].name.c_str(),
                         s.runs, m.wall, m.cpu, m.user, m.sys, m.max_rss_kib, m.peak_anon_kib,
                         m.peak_file_kib);
        }
    }
    if (csv != nullptr) {
        close_output(csv, s.csv);
    }

    if (!s.runs_csv.empty()) {
        std::FILE* runs = open_output(s.runs_csv);
        std::fprintf(runs, "name,run,wall_s,user_s,sys_s,max_rss_kib\n");
        for (int round = 0; round < s.runs; ++round) {
            for (std::size_t i = 0; i < n; ++i) {
                const sample& x = samples[i][static_cast<std::size_t>(round)];
                std::fprintf(runs, "%s,%d,%.6f,%.6f,%.6f,%ld\n", s.commands[i].name.c_str(),
                             round + 1, x.wall, x.user, x.sys, x.max_rss_kib);
            }
        }
        close_output(runs, s.runs_csv);
    }
    return 0;
}
