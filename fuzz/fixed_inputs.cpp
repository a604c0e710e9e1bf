// A main for a fuzz target that runs it on a fixed list of inputs, the same on every machine:
// every file given (a folder stands for the files under it), then -runs inputs made from those
// files by a seeded generator. libFuzzer's own path through a corpus also depends on the order a
// folder lists its files, on which inputs happen to add coverage and on timing; here nothing
// steers the inputs but the files' names and bytes and the seed, so the same commit gives the
// same verdict anywhere. scripts/fuzz.sh --smoke (CI) runs this; campaigns run libFuzzer.
//
//   <target>_fixed [-runs=N] [-seed=S] [-timeout=SECONDS] [-artifact_prefix=P] FILE|FOLDER...
//
// At the end it prints the number of inputs and a digest of them all: equal digests mean the
// very same inputs ran. An input that fails is written to P followed by "fixed-" and its number.
#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <fcntl.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

// splitmix64: the same numbers from the same seed with any compiler and library (the standard
// distributions are not specified bit for bit, so none is used).
struct Rng {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
};

// Sizes and counts are where hand-written readers go wrong, so whole fields get edge values.
constexpr uint8_t kBytes[] = {0, 1, 2, 0x7f, 0x80, 0xfe, 0xff, '0', '9', '-', '.', ' ', '\n', 'e'};
constexpr uint32_t kWords[] = {0,      1,      2,       0x7f,       0x80,       0xff,       0x100,     0x7fff,
                               0x8000, 0xffff, 0x10000, 0x7fffffff, 0x80000000, 0xfffffffe, 0xffffffff};

void putWord(Bytes &b, size_t at, int width, bool big, uint32_t v) {
    for (int i = 0; i < width; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * (big ? width - 1 - i : i)));
}
uint32_t getWord(const Bytes &b, size_t at, int width, bool big) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= uint32_t{b[at + static_cast<size_t>(i)]} << (8 * (big ? width - 1 - i : i));
    return v;
}

// One to eight random edits of one of the files (input number `index` starts from file
// index % files, so every file gets its share), at most `maxLen` bytes.
Bytes generate(const std::vector<Bytes> &files, uint64_t seed, uint64_t index, size_t maxLen) {
    Rng r{seed * 0x2545f4914f6cdd1dull ^ index};
    r.next();
    Bytes b = files[index % files.size()];
    const size_t edits = size_t{1} << r.below(4);
    for (size_t e = 0; e < edits; ++e) {
        const size_t kind = b.empty() ? 7 : r.below(11);
        const size_t at = r.below(b.size());
        switch (kind) {
        case 0: b[at] ^= static_cast<uint8_t>(1u << r.below(8)); break;
        case 1: b[at] = kBytes[r.below(std::size(kBytes))]; break;
        case 2: b[at] = static_cast<uint8_t>(r.next()); break;
        case 3: b[at] = static_cast<uint8_t>(b[at] + r.below(9) - 4); break;
        case 4:
        case 5: {
            const int width = kind == 4 ? 2 : 4;
            if (b.size() < size_t(width))
                break;
            const size_t w = r.below(b.size() - size_t(width) + 1);
            const bool big = r.below(2) == 0;
            const uint32_t v = r.below(3) == 0 ? getWord(b, w, width, big) + uint32_t(r.below(5)) - 2u
                                               : kWords[r.below(std::size(kWords))];
            putWord(b, w, width, big, v);
            break;
        }
        case 6: { // erase a run
            const size_t n = 1 + r.below(std::min<size_t>(16, b.size() - at));
            b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
            break;
        }
        case 7: { // insert a run of random bytes, or of one byte
            const size_t n = 1 + r.below(16);
            Bytes run(n, static_cast<uint8_t>(r.next()));
            if (r.below(2))
                for (uint8_t &c : run)
                    c = static_cast<uint8_t>(r.next());
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(b.empty() ? 0 : at), run.begin(), run.end());
            break;
        }
        case 8: { // copy a run of the input to another place
            const size_t n = 1 + r.below(std::min<size_t>(64, b.size() - at));
            const Bytes run(b.begin() + static_cast<std::ptrdiff_t>(at),
                            b.begin() + static_cast<std::ptrdiff_t>(at + n));
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(r.below(b.size() + 1)), run.begin(), run.end());
            break;
        }
        case 9: { // a run of another file, over or into this one
            const Bytes &other = files[r.below(files.size())];
            if (other.empty())
                break;
            const size_t from = r.below(other.size());
            const size_t n = 1 + r.below(std::min<size_t>(128, other.size() - from));
            const auto first = other.begin() + static_cast<std::ptrdiff_t>(from);
            if (r.below(2) && at + n <= b.size())
                std::copy(first, first + static_cast<std::ptrdiff_t>(n), b.begin() + static_cast<std::ptrdiff_t>(at));
            else
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), first, first + static_cast<std::ptrdiff_t>(n));
            break;
        }
        default: b.resize(at); break; // cut short
        }
    }
    if (b.size() > maxLen)
        b.resize(maxLen);
    return b;
}

// What the failure handlers write out; set before each input runs.
const Bytes *current = nullptr;
char artifactPath[4096];
char failureNote[4200];

void writeCurrent() {
    if (!current)
        return;
    const int fd = ::open(artifactPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        const ssize_t n = ::write(fd, current->data(), current->size());
        ::close(fd);
        (void)n;
    }
    const ssize_t n = ::write(2, failureNote, std::strlen(failureNote));
    (void)n;
    current = nullptr;
}

void onSignal(int sig) {
    writeCurrent();
    if (sig == SIGALRM) {
        const char msg[] = "fixed inputs: the input ran over its time\n";
        const ssize_t n = ::write(2, msg, sizeof msg - 1);
        (void)n;
        ::_exit(1);
    }
    __sanitizer_print_stack_trace();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

bool readFile(const std::filesystem::path &path, Bytes &out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool flag(const std::string &arg, const char *name, std::string &value) {
    const std::string prefix = std::string("-") + name + "=";
    if (arg.rfind(prefix, 0) != 0)
        return false;
    value = arg.substr(prefix.size());
    return true;
}

} // namespace

int main(int argc, char **argv) {
    uint64_t runs = 0, seed = 1;
    unsigned timeout = 60;
    std::string prefix;
    // Each argument's files, in the order given; a folder's sorted by their path inside it.
    std::vector<std::pair<std::string, Bytes>> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string v;
        if (flag(arg, "runs", v))
            runs = std::strtoull(v.c_str(), nullptr, 10);
        else if (flag(arg, "seed", v))
            seed = std::strtoull(v.c_str(), nullptr, 10);
        else if (flag(arg, "timeout", v))
            timeout = static_cast<unsigned>(std::strtoul(v.c_str(), nullptr, 10));
        else if (flag(arg, "artifact_prefix", v))
            prefix = v;
        else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "fixed inputs: unknown flag %s\n", arg.c_str());
            return 2;
        } else if (std::filesystem::is_directory(arg)) {
            std::vector<std::string> names;
            for (const auto &entry : std::filesystem::recursive_directory_iterator(arg))
                if (entry.is_regular_file())
                    names.push_back(entry.path().lexically_relative(arg).generic_string());
            std::sort(names.begin(), names.end()); // bytewise: no locale, no listing order
            for (const std::string &name : names) {
                files.emplace_back(arg + "/" + name, Bytes{});
                if (!readFile(files.back().first, files.back().second)) {
                    std::fprintf(stderr, "fixed inputs: cannot read %s\n", files.back().first.c_str());
                    return 2;
                }
            }
        } else {
            files.emplace_back(arg, Bytes{});
            if (!readFile(arg, files.back().second)) {
                std::fprintf(stderr, "fixed inputs: cannot read %s\n", arg.c_str());
                return 2;
            }
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s [-runs=N] [-seed=S] [-timeout=SECONDS] [-artifact_prefix=P] FILE|FOLDER...\n",
                     argv[0]);
        return 2;
    }

    __sanitizer_set_death_callback(writeCurrent);
    // A broken invariant aborts; the sanitizers report faults and then call writeCurrent().
    for (int sig : {SIGABRT, SIGALRM})
        std::signal(sig, onSignal);

    std::vector<Bytes> bytes;
    size_t largest = 0;
    for (const auto &f : files) {
        bytes.push_back(f.second);
        largest = std::max(largest, f.second.size());
    }
    const size_t maxLen = std::max<size_t>(4096, 2 * largest);

    uint64_t digest = 0xcbf29ce484222325ull; // FNV-1a over each input's size and bytes
    auto mix = [&digest](uint8_t c) { digest = (digest ^ c) * 0x100000001b3ull; };
    auto run = [&](const Bytes &input, uint64_t number, const std::string &what) {
        for (int i = 0; i < 8; ++i)
            mix(static_cast<uint8_t>(uint64_t{input.size()} >> (8 * i)));
        for (uint8_t c : input)
            mix(c);
        std::snprintf(artifactPath, sizeof artifactPath, "%sfixed-%llu", prefix.c_str(),
                      static_cast<unsigned long long>(number));
        std::snprintf(failureNote, sizeof failureNote, "fixed inputs: input %llu (%s) failed; written to %s\n",
                      static_cast<unsigned long long>(number), what.c_str(), artifactPath);
        current = &input;
        alarm(timeout);
        // A copy of exactly the input's bytes, so a read past them is outside the allocation.
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size()]);
        std::copy(input.begin(), input.end(), exact.get());
        LLVMFuzzerTestOneInput(exact.get(), input.size());
        alarm(0);
        current = nullptr;
    };

    uint64_t number = 0;
    for (const auto &f : files)
        run(f.second, number++, f.first);
    for (uint64_t i = 0; i < runs; ++i) {
        const Bytes input = generate(bytes, seed, i, maxLen);
        run(input, number++, "generated from " + files[i % files.size()].first);
    }
    std::printf("fixed inputs: %zu files and %llu generated (seed %llu), digest %016llx: none failed\n", files.size(),
                static_cast<unsigned long long>(runs), static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(digest));
    return 0;
}
