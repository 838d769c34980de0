/*
 * One check runs from Start, which stores who is to be told, to Run on the checker's own thread,
 * which downloads the XML description, reads it into local variables and publishes version and
 * address together only when the whole description is usable. The getters can be called from
 * another thread meanwhile, so they and the publishing step share one lock. Any failure leaves the
 * previous result in place and the sink uncalled.
 */
#include "UpdateChecker.h"

#include <cctype>
#include <memory>
#include <new>
#include <vector>

#include "ProgramHelpers.h"
#include "basic/simple/Exception.h"
#include "basic/simple/XmlParser.h"
#include "basic/stream/input/HttpInputStream.h"

namespace kuvo {

// Stopping has to happen here and not in the base class: Run uses this class's lock, strings and
// sink, which are already destroyed when the base destructor runs.
UpdateChecker::~UpdateChecker() { Stop(); }

void UpdateChecker::Start(UpdateCheckSink* sink, int32_t userRequested) {
    sink_ = sink;
    userRequested_ = userRequested;
    // The sink and flag are stored first, so a new thread finds them set however soon it finishes.
    Thread::Start();
}

uint32_t UpdateChecker::GetLatestVersion() const {
    AutoLock guard(&resultLock_);
    return latestVersion_;
}

String UpdateChecker::GetDownloadUrl() const {
    AutoLock guard(&resultLock_);
    return downloadUrl_;
}

bool UpdateChecker::IsAcceptableDownloadUrl(const String& text) {
    String lower = text;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    size_t hostStart;
    if (lower.compare(0, 7, "http://") == 0)
        hostStart = 7;
    else if (lower.compare(0, 8, "https://") == 0)
        hostStart = 8;
    else
        return false;
    // The shell hands the address to the browser on a command line: nothing in it may end the
    // address or start another argument.
    for (unsigned char c : text)
        if (c <= ' ' || c == '"' || c >= 0x7F) return false;
    return hostStart < text.size() && text[hostStart] != '/';
}

bool UpdateChecker::Run() {
    uint32_t version = 0;
    String downloadUrl;
    int versions = 0, addresses = 0;
    try {
        HttpInputStream stream(descriptionUrl_);
        // One byte more than a description may hold tells an oversized one apart.
        std::vector<char> buffer(kMaxDescriptionSize + 1);
        uint32_t n = uint32_t(ReadFully(&stream, buffer.data(), buffer.size()));
        if (n > 0 && n <= kMaxDescriptionSize) {
            XmlParser parser(buffer.data(), n);
            std::unique_ptr<XmlElement> root(parser.GetRoot());
            if (root && root->GetName() == "UPDATEINFO") {
                for (int i = 0; i < root->GetChildCount(); ++i) {
                    const XmlElement* child = root->GetChild(i);
                    if (!child) continue;
                    String name = child->GetName();
                    if (name == "DOWNLOADURL") {
                        downloadUrl = child->GetText();
                        ++addresses;
                    } else if (name == "VERSION") {
                        version = ParseVersion(child->GetText().GetText());
                        ++versions;
                    }
                }
            }
        }
    } catch (const Exception& e) {
        LogException(e);
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Only a description with exactly one of each, whose address may be shown and opened.
    if (versions != 1 || addresses != 1 || !IsAcceptableDownloadUrl(downloadUrl)) return false;
    {
        // The inner block releases the lock before the sink is called, so the callback does not
        // run with it held.
        AutoLock guard(&resultLock_);
        latestVersion_ = version;
        downloadUrl_ = downloadUrl;
    }
    // The pointer is read once, so the null test and the call use the same sink even if Start
    // replaces it in between.
    if (UpdateCheckSink* sink = sink_) sink->OnUpdateChecked(100, userRequested_);
    return false;
}

}  // namespace kuvo
