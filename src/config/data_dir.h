// Where the program finds its profile, its debug log and, on a first start, what a new user's
// data directory begins with.
#pragma once

#include <string>

// Where the data directory came from, first that applies.
enum class DataDirSource {
    kOption,       // --data-dir DIR
    kEnvironment,  // $VEXLINK_HOME
    kProgramDir,   // the program's own directory, which holds a Vexlink.INI (a build tree, a
                   // portable copy)
    kUserConfig,   // ${XDG_CONFIG_HOME:-$HOME/.config}/vexlink
};

struct DataDirChoice {
    std::string path;  // with a trailing "/"
    DataDirSource source = DataDirSource::kOption;
};

// The data directory: option when it is not empty, else $VEXLINK_HOME when set and not empty,
// else the program's own directory when it holds a Vexlink.INI, else the user's configuration
// folder "vexlink" ($XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config, else the
// home folder of the user's account). Without any home folder: the program's directory.
DataDirChoice ChooseDataDir(const std::string& option);

// The program's own directory, with its trailing "/".
std::string ProgramDirectory();

// The installed example (profile, site, report macros): share/vexlink/examples beside the
// program's bin/ folder, else under the data folder the build was configured for. Empty when
// neither holds a Vexlink.INI. With its trailing "/".
std::string InstalledExamplesDir();

// What a first start did.
struct FirstStart {
    bool created = false;  // the starter profile was written now
    std::string problem;   // why the folder or its starter profile could not be made; else empty
};

// Readies a user's data directory on the first start: when dataPath has no Vexlink.INI yet, it
// is made (only the user may enter it) with the report macros of the example (macros/, files
// already there kept), an empty reports/ and the starter profile: the example's profile with
// ServerRoot and DocumentRoot naming the installed example site. A profile that is there is
// never touched, nor one made meanwhile by another start.
FirstStart PrepareUserDataDir(const std::string& dataPath, const std::string& examplesDir);
