#pragma once
// Writing a file so that it is either wholly replaced or left as it was. The bytes go to a new
// temporary file in the target's folder, which is renamed over the target only once everything
// was written; an interrupted or failed write leaves the old file untouched.
#include <memory>

#include "basic/simple/Path.h"
#include "basic/stream/output/FileOutputStream.h"

namespace kuvo {

class ReplacingFileOutput {
public:
    // Creates the temporary file beside the target. Throws IOException when it cannot.
    explicit ReplacingFileOutput(const URL& target);
    // Removes the temporary file unless Commit succeeded.
    ~ReplacingFileOutput();
    ReplacingFileOutput(const ReplacingFileOutput&) = delete;
    ReplacingFileOutput& operator=(const ReplacingFileOutput&) = delete;

    // The temporary file's stream; null after Commit.
    OutputStream* GetStream() { return stream_.get(); }
    // Closes the temporary file and renames it over the target. Throws IOException when the
    // rename fails; the target then keeps its old contents.
    void Commit();

private:
    String target_;
    String temp_;
    std::unique_ptr<FileOutputStream> stream_;
    bool committed_ = false;
};

}  // namespace kuvo
