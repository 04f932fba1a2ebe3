// Makes and changes the benchmark trees, the same tree for the same seed on every machine.
//
//   gen_tree make   --out DIR --files N --dirs M [--seed S] [--profile mixed|small] [--shape wide|deep]
//   gen_tree mutate --root DIR [--seed S] [--change PCT] [--delete PCT] [--add PCT]
//
// make, shape "wide" (the default): N files spread evenly over M folders (a tree about ten wide),
// short names. Profile "mixed": most files a few KiB, one in ten up to 256 KiB, one in a thousand up
// to 32 MiB, one in a hundred empty (about 2 GiB for 100,000 files). Profile "small": up to 4 KiB each.
// make, shape "deep": M folders in uneven chains (files about 19 levels down on average), long names
// (about 600 bytes of path a file), a tenth of them Chinese, folder sizes spread like a Pareto law
// (most folders a few files, a few folders thousands), sizes as "mixed" without its large class plus
// one file of 10 to 80 MiB in 25,000 (about 11 KiB a file); --profile is not read.
// No shape makes hidden names.
// mutate: rewrites PCT % of the files with new content, deletes PCT % and adds PCT % new ones in
// existing folders, picked from the sorted list of regular files; links and hidden entries are left.
// Both print one summary line: files, folders and bytes (deep: also the mean depth and path length
// of a file below DIR, in path components and bytes).

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// splitmix64: fixed output for a fixed seed, unlike the standard distributions.
struct Rng {
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed) {}
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    uint64_t below(uint64_t n) { return n ? next() % n : 0; }
};

uint64_t logUniform(Rng &rng, double lo, double hi)
{
    return uint64_t(std::exp(std::log(lo) + rng.unit() * (std::log(hi) - std::log(lo))));
}

uint64_t sampleSize(Rng &rng, const std::string &profile)
{
    const double r = rng.unit();
    if (r < 0.01)
        return 0;
    if (profile == "small")
        return logUniform(rng, 16, 4096);
    if (r < 0.90)
        return logUniform(rng, 64, 16 * 1024);
    if (r < 0.999 || profile == "deep")
        return logUniform(rng, 16 * 1024, 256 * 1024);
    return logUniform(rng, 1024 * 1024, 32 * 1024 * 1024);
}

bool writeContent(const std::string &path, uint64_t size, uint64_t seed)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "gen_tree: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    static std::vector<uint64_t> buffer(128 * 1024); // 1 MiB
    Rng rng(seed);
    uint64_t left = size;
    while (left > 0) {
        const uint64_t chunk = std::min<uint64_t>(left, buffer.size() * sizeof(uint64_t));
        for (size_t i = 0; i < (chunk + 7) / 8; ++i)
            buffer[i] = rng.next();
        const char *p = reinterpret_cast<const char *>(buffer.data());
        uint64_t done = 0;
        while (done < chunk) {
            const ssize_t n = ::write(fd, p + done, chunk - done);
            if (n <= 0) {
                std::fprintf(stderr, "gen_tree: write failed on %s: %s\n", path.c_str(), std::strerror(errno));
                ::close(fd);
                return false;
            }
            done += uint64_t(n);
        }
        left -= chunk;
    }
    return ::close(fd) == 0;
}

// A few names in Chinese, as the users of this application have them.
std::string dirName(size_t i)
{
    static const char *const stems[] = {"docs", "照片", "project", "资料", "src", "music", "报告", "data"};
    return std::string(stems[i % 8]) + "_" + std::to_string(i);
}

std::string fileName(Rng &rng, size_t i)
{
    static const char *const exts[] = {"txt", "jpg", "png", "dat", "cpp", "h", "log", "pdf", "docx", "mp3"};
    static const char *const stems[] = {"file", "图片", "note", "笔记"};
    return std::string(stems[rng.below(4)]) + "_" + std::to_string(i) + "." + exts[rng.below(10)];
}

// Makes one folder of a new tree; an existing one is fine.
bool makeDir(const std::string &path)
{
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "gen_tree: cannot make %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Words of the long names of the deep shape; the Chinese ones are two characters, six bytes.
const char *const kWords[] = {"project", "backup", "archive", "report", "final", "draft", "meeting",
                              "notes", "photos", "client", "invoice", "design", "version", "shared",
                              "team", "quarterly", "budget", "summary", "review", "personal", "scans",
                              "holiday", "contract", "research", "thesis", "chapter", "figures",
                              "exports", "camera", "family", "music", "recordings", "website", "assets",
                              "templates", "legacy", "old", "new", "copy", "2019", "2021", "2023",
                              "presentation", "screenshots", "correspondence", "documentation"};
const char *const kWordsZh[] = {"项目", "资料", "照片", "报告", "会议", "记录", "文档", "备份",
                                "合同", "财务", "设计", "方案", "客户", "发票", "图片", "视频",
                                "音乐", "笔记", "草稿", "最终", "版本", "工作", "学习", "生活",
                                "旅行", "家庭", "数据", "统计", "季度", "年度", "总结", "计划"};

// A long name of several words ending in the number i, which keeps it unique in its folder; one name
// in ten is Chinese. About 30 bytes on average.
std::string longName(Rng &rng, size_t i)
{
    std::string name;
    if (rng.below(10) == 0) {
        const size_t words = 2 + rng.below(5);
        for (size_t k = 0; k < words; ++k)
            name += kWordsZh[rng.below(std::size(kWordsZh))];
    } else {
        const char separator = "_- "[rng.below(3)];
        const size_t words = 1 + rng.below(6);
        for (size_t k = 0; k < words; ++k) {
            if (k)
                name += separator;
            name += kWords[rng.below(std::size(kWords))];
        }
    }
    return name + "_" + std::to_string(i);
}

// Folders of the deep shape: chains of 1 to 30 folders, each started from a random folder of a
// random level from the root to 15 levels down, so the depth stays the same at every size while the
// fan-out near the top grows.
struct DeepFolders {
    std::vector<std::string> paths; // [0] is the root
    std::vector<int> depth;         // levels below the root
    std::vector<bool> leaf;
};

bool deepFolders(Rng &rng, const std::string &out, size_t dirs, DeepFolders &f)
{
    constexpr size_t kForkDepth = 15;
    constexpr size_t kMaxChain = 30;
    // Room for a file name and the copy's root inside the 4,096 bytes of a path.
    constexpr size_t kMaxDirPath = 3000;
    f.paths = {out};
    f.depth = {0};
    f.leaf = {true};
    std::vector<std::vector<size_t>> byDepth{{0}}; // folders of each level down to kForkDepth
    while (f.paths.size() <= dirs) {
        const std::vector<size_t> &level = byDepth[rng.below(byDepth.size())];
        size_t at = level[rng.below(level.size())];
        const size_t length = 1 + rng.below(kMaxChain);
        for (size_t k = 0; k < length && f.paths.size() <= dirs; ++k) {
            std::string path = f.paths[at] + "/" + longName(rng, f.paths.size());
            if (path.size() - out.size() > kMaxDirPath)
                break;
            if (!makeDir(path))
                return false;
            f.leaf[at] = false;
            f.paths.push_back(std::move(path));
            f.depth.push_back(f.depth[at] + 1);
            f.leaf.push_back(true);
            at = f.paths.size() - 1;
            const size_t d = size_t(f.depth[at]);
            if (d <= kForkDepth) {
                if (d == byDepth.size())
                    byDepth.emplace_back();
                byDepth[d].push_back(at);
            }
        }
    }
    return true;
}

// Deep shape: every leaf folder gets a file first (no empty folders), the other files go to folders
// drawn by Pareto weights (shape 1.2, capped at 1,000 times the smallest). Small: every file at most
// 4 KiB and none large, the same folders and names.
int makeDeepTree(const std::string &out, size_t files, size_t dirs, uint64_t seed, bool small)
{
    Rng rng(seed);
    DeepFolders f;
    fs::create_directories(out);
    if (!deepFolders(rng, out, dirs, f))
        return 1;
    std::vector<double> cumulative;
    double total = 0;
    for (size_t d = 0; d < f.paths.size(); ++d) {
        total += std::min(1000.0, std::pow(1.0 - rng.unit(), -1.0 / 1.2));
        cumulative.push_back(total);
    }
    std::vector<size_t> leaves;
    for (size_t d = 0; d < f.paths.size(); ++d)
        if (f.leaf[d])
            leaves.push_back(d);

    static const char *const exts[] = {"txt", "jpg", "png", "dat", "cpp", "h", "log", "pdf", "docx", "mp3"};
    const size_t large = std::max<size_t>(1, files / 25000);
    const size_t stride = std::max<size_t>(1, files / large);
    uint64_t bytes = 0, pathBytes = 0, components = 0;
    for (size_t i = 0; i < files; ++i) {
        const size_t d = i < leaves.size()
            ? leaves[i]
            : std::min(f.paths.size() - 1,
                       size_t(std::upper_bound(cumulative.begin(), cumulative.end(), rng.unit() * total)
                              - cumulative.begin()));
        const std::string name = longName(rng, i) + "." + exts[rng.below(std::size(exts))];
        const std::string path = f.paths[d] + "/" + name;
        const uint64_t size = small ? sampleSize(rng, "small")
            : i % stride == stride / 2 ? logUniform(rng, 10 << 20, 80 << 20)
                                       : sampleSize(rng, "deep");
        if (!writeContent(path, size, rng.next()))
            return 1;
        bytes += size;
        pathBytes += path.size() - out.size() - 1;
        components += uint64_t(f.depth[d]) + 1;
    }
    std::printf("files=%zu dirs=%zu bytes=%llu mean_depth=%.1f mean_path=%.0f\n", files, dirs,
                static_cast<unsigned long long>(bytes), files ? double(components) / files : 0.0,
                files ? double(pathBytes) / files : 0.0);
    return 0;
}

std::map<std::string, std::string> parseOptions(int argc, char **argv, int first)
{
    std::map<std::string, std::string> options;
    for (int i = first; i < argc; ++i) {
        const std::string key = argv[i];
        if (key.rfind("--", 0) != 0 || i + 1 >= argc) {
            std::fprintf(stderr, "gen_tree: bad option %s\n", key.c_str());
            std::exit(2);
        }
        options[key.substr(2)] = argv[++i];
    }
    return options;
}

std::string option(const std::map<std::string, std::string> &options, const std::string &key,
                   const std::string &fallback)
{
    const auto it = options.find(key);
    return it == options.end() ? fallback : it->second;
}

int makeTree(const std::map<std::string, std::string> &options)
{
    const std::string out = option(options, "out", "");
    if (out.empty()) {
        std::fprintf(stderr, "gen_tree make: --out is required\n");
        return 2;
    }
    const size_t files = std::stoull(option(options, "files", "100000"));
    const size_t dirs = std::stoull(option(options, "dirs", "10000"));
    const uint64_t seed = std::stoull(option(options, "seed", "1"));
    const std::string profile = option(options, "profile", "mixed");
    const std::string shape = option(options, "shape", "wide");
    if (shape == "deep")
        return makeDeepTree(out, files, dirs, seed, profile == "small");
    if (shape != "wide") {
        std::fprintf(stderr, "gen_tree make: unknown shape %s\n", shape.c_str());
        return 2;
    }

    Rng rng(seed);
    std::vector<std::string> dirPaths{out};
    fs::create_directories(out);
    for (size_t i = 1; i <= dirs; ++i) {
        // Parent of folder i is folder (i-1)/10: a tree about ten wide and four deep for 10,000.
        const std::string path = dirPaths[(i - 1) / 10] + "/" + dirName(i);
        if (!makeDir(path))
            return 1;
        dirPaths.push_back(path);
    }
    uint64_t bytes = 0;
    for (size_t i = 0; i < files; ++i) {
        const std::string &dir = dirPaths[rng.below(dirPaths.size())];
        const std::string path = dir + "/" + fileName(rng, i);
        const uint64_t size = sampleSize(rng, profile);
        if (!writeContent(path, size, rng.next()))
            return 1;
        bytes += size;
    }
    std::printf("files=%zu dirs=%zu bytes=%llu\n", files, dirs, static_cast<unsigned long long>(bytes));
    return 0;
}

int mutateTree(const std::map<std::string, std::string> &options)
{
    const std::string root = option(options, "root", "");
    if (root.empty()) {
        std::fprintf(stderr, "gen_tree mutate: --root is required\n");
        return 2;
    }
    const uint64_t seed = std::stoull(option(options, "seed", "1"));
    const double changePct = std::stod(option(options, "change", "1"));
    const double deletePct = std::stod(option(options, "delete", "0.5"));
    const double addPct = std::stod(option(options, "add", "0.5"));

    std::vector<std::string> files;
    std::vector<std::string> dirs{root};
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_symlink() || name.front() == '.') {
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory())
            dirs.push_back(it->path().string());
        else if (it->is_regular_file())
            files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    std::sort(dirs.begin(), dirs.end());

    Rng rng(seed * 7919 + 17);
    const size_t n = files.size();
    const size_t changes = size_t(std::llround(n * changePct / 100.0));
    const size_t deletes = std::min(n - std::min(n, changes), size_t(std::llround(n * deletePct / 100.0)));
    const size_t adds = size_t(std::llround(n * addPct / 100.0));
    // Partial shuffle: the first changes + deletes entries are distinct picks.
    for (size_t i = 0; i < changes + deletes && i < n; ++i)
        std::swap(files[i], files[i + rng.below(n - i)]);

    uint64_t bytes = 0;
    for (size_t i = 0; i < changes; ++i) {
        struct stat st {};
        ::stat(files[i].c_str(), &st);
        const uint64_t size = st.st_size > 0 ? uint64_t(st.st_size) : 100;
        if (!writeContent(files[i], size, rng.next()))
            return 1;
        bytes += size;
    }
    for (size_t i = changes; i < changes + deletes; ++i)
        ::unlink(files[i].c_str());
    for (size_t i = 0; i < adds; ++i) {
        const std::string path =
            dirs[rng.below(dirs.size())] + "/added_" + std::to_string(seed) + "_" + std::to_string(i) + ".dat";
        const uint64_t size = sampleSize(rng, "small");
        if (!writeContent(path, size, rng.next()))
            return 1;
        bytes += size;
    }
    std::printf("changed=%zu deleted=%zu added=%zu bytes=%llu\n", changes, deletes, adds,
                static_cast<unsigned long long>(bytes));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "make")
        return makeTree(parseOptions(argc, argv, 2));
    if (command == "mutate")
        return mutateTree(parseOptions(argc, argv, 2));
    std::fprintf(stderr, "usage: gen_tree make --out DIR [--files N] [--dirs M] [--seed S] [--profile mixed|small]"
                         " [--shape wide|deep]\n"
                         "       gen_tree mutate --root DIR [--seed S] [--change PCT] [--delete PCT] [--add PCT]\n");
    return 2;
}
