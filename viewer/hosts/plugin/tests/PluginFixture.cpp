/*
 * Builds the panorama content the tests stream and drives a plug-in window's stream timer by hand
 * until a load has ended.
 */
#include "PluginFixture.h"

#include "ContentKit.h"

namespace kuvo::plugin::testing {

std::vector<uint8_t> RoomContent(int width, int height, int seed) {
    viewer::kit::ContentSpec spec;
    spec.width = width;
    spec.height = height;
    spec.records = false;
    spec.mediaSlots = 0;
    (void)seed;
    return viewer::kit::WriteContent(spec);
}

bool TickUntilLoaded(npapi::TestBrowser& browser, npapi::TestBrowser::Instance* i) {
    // Texts from before this call are skipped, so an earlier load's "Document: Done" does not
    // count.
    const size_t seen = browser.statusTexts.size();
    for (int n = 0; n < 500; ++n) {
        SendMessageA(i->window, WM_TIMER, 200, 0);
        npapi::TestBrowser::Pump();
        for (size_t k = seen; k < browser.statusTexts.size(); ++k) {
            if (browser.statusTexts[k] == "Document: Done") return true;
        }
        Sleep(10);
    }
    return false;
}

}  // namespace kuvo::plugin::testing
