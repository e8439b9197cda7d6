#include "config/data_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/file_text.h"
#include "config/profile_writer.h"
#include "config/settings.h"

namespace fs = std::filesystem;

namespace {

std::string WithSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

const char* NonEmpty(const char* value) {
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// The user's configuration folder, or empty when there is no home folder to put it in.
std::string UserConfigFolder() {
    // XDG_CONFIG_HOME counts only as an absolute path: a relative one is passed over, as the
    // XDG base directory rules have it.
    if (const char* xdg = NonEmpty(std::getenv("XDG_CONFIG_HOME"));
        xdg != nullptr && xdg[0] == '/') {
        return WithSlash(xdg);
    }
    std::string home;
    if (const char* env = NonEmpty(std::getenv("HOME"))) {
        home = env;
    } else if (const passwd* pw = getpwuid(getuid()); pw != nullptr && NonEmpty(pw->pw_dir)) {
        home = pw->pw_dir;
    }
    return home.empty() ? std::string() : WithSlash(home) + ".config/";
}

std::string Error(const std::string& what, const std::error_code& ec) {
    return what + ": " + ec.message();
}

}  // namespace

std::string ProgramDirectory() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "./";
    path[n] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return "./";
#ifdef VEXLINK_BIN_FROM_DIALOG
    // The dialog program, installed under libexec/vexlink/, answers for the vexlink that started
    // it: the folder of bin/vexlink (in a build both lie in one folder).
    if (std::strcmp(slash + 1, "vexlink-dialog") == 0) {
        slash[1] = '\0';
        const std::string bin = std::string(path) + VEXLINK_BIN_FROM_DIALOG;
        std::error_code ec;
        if (access((bin + "vexlink").c_str(), X_OK) == 0 &&
            access((std::string(path) + "vexlink").c_str(), X_OK) != 0) {
            fs::path canonical = fs::weakly_canonical(bin, ec);
            if (!ec) return WithSlash(canonical.string());
        }
        return path;
    }
#endif
    slash[1] = '\0';
    return path;
}

DataDirChoice ChooseDataDir(const std::string& option) {
    if (!option.empty()) return {WithSlash(option), DataDirSource::kOption};
    if (const char* home = NonEmpty(std::getenv("VEXLINK_HOME"))) {
        return {WithSlash(home), DataDirSource::kEnvironment};
    }
    std::string program = ProgramDirectory();
    if (IsFile(ProfileFileIn(program))) return {program, DataDirSource::kProgramDir};
    std::string config = UserConfigFolder();
    if (config.empty()) return {program, DataDirSource::kProgramDir};
    return {config + "vexlink/", DataDirSource::kUserConfig};
}

std::string InstalledExamplesDir() {
    std::string beside = ProgramDirectory() + "../share/vexlink/examples/";
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(beside, ec);
    if (!ec) {
        const std::string dir = WithSlash(canonical.string());
        if (IsFile(ProfileFileIn(dir))) return dir;
    }
#ifdef VEXLINK_INSTALLED_EXAMPLES
    const std::string installed = WithSlash(VEXLINK_INSTALLED_EXAMPLES);
    if (IsFile(ProfileFileIn(installed))) return installed;
#endif
    return {};
}

FirstStart PrepareUserDataDir(const std::string& dataPath, const std::string& examplesDir) {
    FirstStart result;
    const std::string profile = ProfileFileIn(dataPath);
    struct stat st {};
    if (lstat(profile.c_str(), &st) == 0) return result;  // there already: never touched
    if (examplesDir.empty()) {
        result.problem = "No starter profile for " + dataPath +
                         ": the example (share/vexlink/examples) is not installed";
        return result;
    }
    std::error_code ec;
    fs::create_directories(dataPath, ec);
    if (ec) {
        result.problem = Error("Cannot make the data directory " + dataPath, ec);
        return result;
    }
    // The folder holds the user's settings and reports: only the user may enter it. A folder
    // that was there already keeps its rights.
    if (fs::is_empty(dataPath, ec) && !ec) {
        fs::permissions(dataPath, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    fs::copy(examplesDir + "macros", dataPath + "macros",
             fs::copy_options::recursive | fs::copy_options::skip_existing, ec);
    if (ec) {
        result.problem =
            Error("Cannot copy the example's report macros to " + dataPath + "macros", ec);
        return result;
    }
    fs::create_directories(dataPath + "reports", ec);
    if (ec) {
        result.problem = Error("Cannot make " + dataPath + "reports", ec);
        return result;
    }

    // The example's profile names its site relative to its own folder: the starter profile
    // names the installed site instead, and keeps everything else of it, reports and macros
    // relative to the new data directory.
    const std::string exampleProfile = ProfileFileIn(examplesDir);
    std::string text;
    if (std::string why = ReadFileText(exampleProfile, &text); !why.empty()) {
        result.problem = "Cannot read the example profile " + exampleProfile + ": " + why;
        return result;
    }
    MainSection example = LoadMainSection(exampleProfile);
    text = ProfileTextWith(
        text, "Vexlink",
        {{"ServerRoot", example.serverRoot}, {"DocumentRoot", example.documentRoot}});
    std::string why = CreateFileWhole(profile, text, 0644);
    if (!why.empty()) {
        // Another start made it meanwhile: that one stays, and is as good as ours.
        if (IsFile(profile)) return result;
        result.problem = "Cannot write the starter profile " + profile + ": " + why;
        return result;
    }
    result.created = true;
    return result;
}
