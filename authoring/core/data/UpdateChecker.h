#pragma once
// The check for a newer release: a background thread fetches the short XML description of the
// current release (UPDATEINFO with one VERSION and one DOWNLOADURL) and tells the main frame
// through UpdateCheckSink. The frame decides whether to offer the download page.
#include <atomic>
#include <cstdint>

#include "basic/simple/Mutex.h"
#include "basic/simple/Path.h"
#include "basic/simple/Thread.h"

namespace kuvo {

class UpdateCheckSink {
public:
    virtual ~UpdateCheckSink() = default;
    // Called on the checker's thread after a check that found a usable description; percent is
    // always 100. The answer is not used.
    virtual bool OnUpdateChecked(int32_t percent, int32_t userRequested) = 0;
};

class UpdateChecker : public Thread {
public:
    // A description longer than this is refused.
    static constexpr uint32_t kMaxDescriptionSize = 10000;

    // The thread is not started.
    explicit UpdateChecker(const URL& descriptionUrl) : descriptionUrl_(descriptionUrl) {}
    // Waits for a check in progress to end.
    ~UpdateChecker() override;

    // Starts one check that reports to the sink with the flag. While a check runs no second one
    // starts, but the sink and flag are replaced, so the running check reports with them.
    void Start(UpdateCheckSink* sink, int32_t userRequested);
    // The packed version of the last check that notified; 0 until then.
    uint32_t GetLatestVersion() const;
    // The download page of the last check that notified, as text for the user interface to show
    // before anything opens it: always an http or https address; empty until then.
    String GetDownloadUrl() const;

    // Whether the text may be offered as the download page: an http or https address with a
    // host, without blanks, control characters or quotes.
    static bool IsAcceptableDownloadUrl(const String& text);

    bool Run() override;

private:
    using Thread::Start;

    URL descriptionUrl_;
    mutable Mutex resultLock_;
    uint32_t latestVersion_ = 0;
    String downloadUrl_;
    std::atomic<UpdateCheckSink*> sink_{nullptr};
    std::atomic<int32_t> userRequested_{0};
};

}  // namespace kuvo
