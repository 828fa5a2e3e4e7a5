// The fake appliance program of the server's tests: one executable that the
// recording appliance services link under the names "connmanctl",
// "systemctl" and "ifconfig" in a test's folder. Run as <folder>/<name>, it
//   1. appends one line to <folder>/calls.log: the name, then each argument,
//      each behind a tab;
//   2. when <folder>/probe names a path, appends "present" or "absent" for
//      that path to <folder>/probe.log (what existed when it ran);
//   3. prints, on standard output, <folder>/<name>@<arg1>@<arg2>...out when
//      that file exists for its very arguments, else <folder>/<name>.out;
//   4. when <folder>/<name>.hang exists, creates <folder>/hung.<pid> and then
//      waits until it is killed.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

void AppendLine(const std::string& path, const std::string& line)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t written = write(fd, line.data(), line.size());
    (void)written;
    close(fd);
}

bool ReadFile(const std::string& path, std::string& content)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    char chunk[4096];
    size_t count;
    while ((count = fread(chunk, 1, sizeof(chunk), file)) > 0)
        content.append(chunk, count);
    fclose(file);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string self = argc > 0 ? argv[0] : "";
    size_t slash = self.rfind('/');
    std::string folder = slash == std::string::npos ? "." : self.substr(0, slash);
    std::string name = slash == std::string::npos ? self : self.substr(slash + 1);

    std::string line = name;
    for (int i = 1; i < argc; ++i)
        line += std::string("\t") + argv[i];
    AppendLine(folder + "/calls.log", line + "\n");

    std::string probe;
    if (ReadFile(folder + "/probe", probe) && !probe.empty())
    {
        struct stat info;
        bool present = lstat(probe.c_str(), &info) == 0;
        AppendLine(folder + "/probe.log", present ? "present\n" : "absent\n");
    }

    std::string exact = folder + "/" + name;
    for (int i = 1; i < argc; ++i)
        exact += std::string("@") + argv[i];
    std::string output;
    if (ReadFile(exact + ".out", output) || ReadFile(folder + "/" + name + ".out", output))
    {
        size_t done = 0;
        while (done < output.size())
        {
            ssize_t count = write(STDOUT_FILENO, output.data() + done, output.size() - done);
            if (count <= 0)
                break;
            done += static_cast<size_t>(count);
        }
    }

    if (access((folder + "/" + name + ".hang").c_str(), F_OK) == 0)
    {
        // The output is all written before the marker appears: the waiting
        // side reads the marker first, then the pipe.
        AppendLine(folder + "/hung." + std::to_string(getpid()), "");
        for (;;)
            pause();
    }
    return 0;
}
