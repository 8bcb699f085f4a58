// A small mutation driver for the fuzz targets: every seed once as it is, then random
// mutations of the seeds until the time is up. It stands in for libFuzzer so the targets run
// under the same sanitizer build as the tests.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> loadSeeds(const std::string& folder)
{
    std::vector<Bytes> seeds;
    std::error_code ec;
    if (!folder.empty() && std::filesystem::is_directory(folder, ec)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    if (seeds.empty())
        seeds.emplace_back();
    return seeds;
}

void mutate(Bytes& b, std::mt19937_64& rng, const std::vector<Bytes>& seeds)
{
    static const char* const tokens[] = {",", "*", "\r\n", "\n", "\r", "[", "]", "=", ".", "-", "E", "e+",
                                         "0", "9", "F", "ff", " ", "\t", "1E+308", "99999999999999999999",
                                         "[End]", "*D", "*T", "*H", "*V", "*A", "*C", "*I", "/", ":", "(", ")"};
    const int steps = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < steps; ++i) {
        const size_t pos = b.empty() ? 0 : rng() % (b.size() + 1);
        switch (rng() % 7) {
        case 0: // flip a bit
            if (!b.empty())
                b[rng() % b.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        case 1: // random byte
            b.insert(b.begin() + static_cast<long>(pos), static_cast<uint8_t>(rng()));
            break;
        case 2: // erase a run
            if (!b.empty()) {
                const size_t at = rng() % b.size();
                const size_t n = std::min<size_t>(b.size() - at, 1 + rng() % 16);
                b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
            }
            break;
        case 3: { // insert a token the parsers care about
            const char* t = tokens[rng() % std::size(tokens)];
            b.insert(b.begin() + static_cast<long>(pos), t, t + std::strlen(t));
            break;
        }
        case 4: { // duplicate a run
            if (!b.empty() && b.size() < 1 << 20) {
                const size_t at = rng() % b.size();
                const size_t n = std::min<size_t>(b.size() - at, 1 + rng() % 64);
                Bytes run(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
                b.insert(b.begin() + static_cast<long>(pos), run.begin(), run.end());
            }
            break;
        }
        case 5: { // splice from another seed
            const Bytes& other = seeds[rng() % seeds.size()];
            if (!other.empty()) {
                const size_t at = rng() % other.size();
                const size_t n = std::min<size_t>(other.size() - at, 1 + rng() % 128);
                b.insert(b.begin() + static_cast<long>(pos), other.begin() + static_cast<long>(at),
                         other.begin() + static_cast<long>(at + n));
            }
            break;
        }
        default: // truncate
            if (!b.empty())
                b.resize(rng() % b.size());
            break;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 5;
    std::string corpus;
    uint64_t seed = 12345;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--corpus"))
            corpus = argv[i + 1];
        else if (!std::strcmp(argv[i], "--seed"))
            seed = std::strtoull(argv[i + 1], nullptr, 10);
    }
    const std::vector<Bytes> seeds = loadSeeds(corpus);
    for (const Bytes& s : seeds)
        LLVMFuzzerTestOneInput(s.data(), s.size());

    std::mt19937_64 rng(seed);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long runs = 0;
    Bytes current;
    while (std::chrono::steady_clock::now() < deadline) {
        if (runs % 16 == 0)
            current = seeds[rng() % seeds.size()];
        mutate(current, rng, seeds);
        if (current.size() > (1u << 20))
            current.resize(1u << 16);
        LLVMFuzzerTestOneInput(current.data(), current.size());
        ++runs;
    }
    std::printf("fuzz: %ld mutated inputs and %zu seeds ran without a fault\n", runs, seeds.size());
    return 0;
}
