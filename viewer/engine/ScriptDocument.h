#pragma once
// What the script layer of the document keeps besides the script itself: the folder script media
// names resolve against, the paths shown while a script runs, the scripts opened so far, and from
// them the first-visit flag that lets sounds marked O play once. The document's window side
// (starting the script in its view, stopping it) calls these.
#include <list>
#include <string>

#include "engine/MediaItems.h"
#include "engine/Script.h"

namespace kuvo::viewer {

class CScriptDocument {
public:
    explicit CScriptDocument(const std::string& baseFolder = std::string());

    // Reads a script file into the script: kWinFail for a file that is no script or cannot be
    // read; else 0, the script folder the file's, and with the script's O flag the path moved to
    // the end of the scripts opened and firstVisit 1 the first time, 0 after.
    kvResult OpenScript(const std::string& path, int& firstVisit);
    // The shown-path bookkeeping around the media layer's (shownBefore: the path had been shown;
    // firstVisit as the media layer left it, and restored where a script says so). Returns
    // shownBefore.
    int RecordShownPath(const std::string& path, int shownBefore, int previousFirstVisit, int& firstVisit);
    // Items the player launched resolve against the script's folder; others against base.
    std::string ResolveFolder(const CMediaItem& item, const std::string& baseFolder) const;
    // A panorama or picture opened by anything but the player stops the script.
    static bool StopsScript(const CMediaItem& item);
    // A script item goes to the history unless the script or the item says N.
    bool RecordsInHistory(const CMediaItem& item) const;

    CScript script;
    std::list<std::string> scriptPaths;
    std::list<std::string> recentScripts;
    std::string scriptFolder;
};

}  // namespace kuvo::viewer
