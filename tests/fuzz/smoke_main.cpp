// A stand-in for libFuzzer's driver in the ordinary test builds: runs every seed file of the
// folder given as the first argument, then a fixed number of inputs made by mutating the
// seeds with a fixed-seed generator, so CI covers each fuzz target briefly and repeatably.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    std::vector<std::string> seeds;
    if (argc > 1 && std::filesystem::is_directory(argv[1])) {
        for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
            std::ifstream in(entry.path(), std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    if (seeds.empty())
        seeds.emplace_back();
    for (const std::string& seed : seeds)
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());

    std::mt19937_64 random(20261212);
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 5000;
    for (int round = 0; round < rounds; ++round) {
        std::string input = seeds[random() % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            const auto where = input.empty() ? 0 : random() % (input.size() + 1);
            switch (random() % 4) {
            case 0: input.insert(input.begin() + static_cast<long>(where), static_cast<char>(random())); break;
            case 1: if (where < input.size()) input.erase(where, 1); break;
            case 2: if (where < input.size()) input[where] = static_cast<char>(random()); break;
            default: if (!input.empty()) input.insert(where, input.substr(random() % input.size(), 1 + random() % 8)); break;
            }
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    }
    std::printf("fuzz smoke: %zu seeds, %d generated inputs\n", seeds.size(), rounds);
    return 0;
}
