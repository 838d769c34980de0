#include "ReplacingFile.h"

#include <windows.h>

#include "basic/simple/Exception.h"

namespace kuvo {

ReplacingFileOutput::ReplacingFileOutput(const URL& target) {
    URL local;
    FileURLToPath(target, local);
    target_ = local.GetText();
    String folder = local.GetDirectory();
    if (folder.empty()) folder = ".";
    char temp[MAX_PATH + 1] = {};
    // The temporary file must lie in the target's folder, so that the rename stays on one volume
    // and cannot be half done.
    if (target_.empty() || GetTempFileNameA(folder.GetText(), "kvo", 0, temp) == 0)
        KUVO_THROW(IOException, kFileCannotOpen, int(GetLastError()));
    temp_ = temp;
    try {
        stream_ = std::make_unique<FileOutputStream>(URL(temp_));
    } catch (...) {
        DeleteFileA(temp_.GetText());
        throw;
    }
}

ReplacingFileOutput::~ReplacingFileOutput() {
    stream_.reset();
    if (!committed_) DeleteFileA(temp_.GetText());
}

void ReplacingFileOutput::Commit() {
    if (committed_) return;
    stream_.reset();
    if (!MoveFileExA(temp_.GetText(), target_.GetText(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        KUVO_THROW(IOException, kFileWriteFailed, int(GetLastError()));
    committed_ = true;
}

}  // namespace kuvo
