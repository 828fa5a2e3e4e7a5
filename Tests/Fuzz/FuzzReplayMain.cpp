// Replays a fuzz target's inputs as an ordinary test: the target's own entry
// point is fed every file of the folders (or the files) named on the command
// line, in name order, so the seed corpus and every crash input kept beside it
// are checked by the sanitizer build without the fuzzing compiler.
//
// Usage: <Target>Replay <folder or file>...
// Exit status 0 when every input ran; the sanitizers abort on a finding. An
// empty or missing folder is a failure, so a corpus that went astray is seen.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional in a target, as with libFuzzer.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace
{
bool IsFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The regular files of a folder (not its sub-folders), sorted by name so that
// every run feeds them in the same order.
std::vector<std::string> FilesOf(const std::string& folder)
{
    std::vector<std::string> files;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return files;
    while (struct dirent* entry = readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files.push_back(path);
    }
    closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>* bytes)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    bytes->clear();
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + got);
    const bool ok = ferror(file) == 0;
    fclose(file);
    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        fprintf(stderr, "usage: %s <folder or file>...\n", argv[0]);
        return 2;
    }
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; i++)
    {
        const std::string arg = argv[i];
        if (!IsFolder(arg))
        {
            inputs.push_back(arg);
            continue;
        }
        const std::vector<std::string> files = FilesOf(arg);
        if (files.empty())
        {
            fprintf(stderr, "%s: no input in %s\n", argv[0], arg.c_str());
            return 1;
        }
        inputs.insert(inputs.end(), files.begin(), files.end());
    }
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<uint8_t> bytes;
    for (const std::string& path : inputs)
    {
        if (!ReadWhole(path, &bytes))
        {
            fprintf(stderr, "%s: cannot read %s\n", argv[0], path.c_str());
            return 1;
        }
        // The copy is exactly as long as the input, so a read past it is caught.
        std::vector<uint8_t> input(bytes);
        LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size());
    }
    fprintf(stderr, "%s: %zu inputs replayed\n", argv[0], inputs.size());
    return 0;
}
