// Printing onto a captured page: the rectangle and the pixels of "3 x 4" and "Full Size", the
// best-fit question, the panorama a hot spot moved on to, and the message of each failing step.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "DialogDriver.h"
#include "TestSupport.h"
#include "ViewerHarness.h"
#include "ViewerIds.h"

using namespace kuvo::standalone;
using namespace kuvo::standalone::test;
using kuvo::testing::DialogDriver;

namespace {

// Makes a script that reads the box's text, unless text is null, and then presses the button. The
// script keeps the pointer, so the string must live until the box has been answered.
DialogDriver::Script Answer(std::string* text, int button) {
    return [text, button](HWND box) {
        if (text) *text = DialogDriver::Text(box, 0xFFFF);
        DialogDriver::Press(box, button);
    };
}

// The folder is made on the first call and reused after that. CreateDirectoryA's result is not
// looked at, so a folder left by an earlier run does no harm.
std::string PrintFolder() {
    static const std::string folder = [] {
        const std::string f = kuvo::testing::ExeDir() + "print files";
        CreateDirectoryA(f.c_str(), nullptr);
        return f + "\\";
    }();
    return folder;
}

// The name serves both as the file's name and as the name stored in the panorama, which lets a
// test tell from the engine's information which file was printed.
std::string PrintPanorama(const std::string& name, int seed = 0) {
    PanoramaSpec spec;
    spec.name = name;
    spec.seed = seed;
    const std::string path = PrintFolder() + name;
    EXPECT_TRUE(WritePanorama(path, spec));
    return path;
}

// The print instance's picture as the page receives it: taken as the document starts.
struct Taken {
    // A copy of the header and rows, because the view's printEngine is null again by the time the
    // checks run.
    std::vector<uint8_t> dib;
    std::string name;
    int width = 0, height = 0, bits = 0;
    // The pixel (0x00RRGGBB) at x, y counted from the top (of a 24- or 32-bit picture).
    uint32_t At(int x, int y) const {
        const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
        const size_t stride = ((size_t(width) * size_t(bits) + 31) / 32) * 4;
        // A positive height means bottom-up rows: with 480 rows, y = 0 is stored row 479. The
        // caller keeps x and y inside the picture.
        const size_t row = h->biHeight < 0 ? size_t(y) : size_t(height - 1 - y);
        const uint8_t* p = dib.data() + h->biSize + row * stride + size_t(x) * size_t(bits / 8);
        // The bytes are stored blue, green, red, so the first one goes into the lowest eight bits.
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
};

// The callback holds the view's pointer and a reference to taken, so both must outlive the print.
// It runs while the print engine still exists, which is the only time its picture can be copied.
void TakeOnStart(CapturePrinter& page, CRunnerView* view, Taken& taken) {
    page.onStartDocument = [view, &taken] {
        intptr_t address = 0;
        // Leaving here keeps taken.width at 0, which ExpectPicture reports as a failure.
        if (kvoGetDestDibAddr(view->printEngine, &address) != KVO_OK || !address) return;
        const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(address);
        taken.width = h->biWidth;
        taken.height = std::abs(h->biHeight);
        taken.bits = h->biBitCount;
        if (taken.bits != 24 && taken.bits != 32) return;
        const size_t stride = ((size_t(taken.width) * size_t(taken.bits) + 31) / 32) * 4;
        const size_t bytes = h->biSize + stride * size_t(taken.height);
        taken.dib.assign(reinterpret_cast<const uint8_t*>(address),
                         reinterpret_cast<const uint8_t*>(address) + bytes);
        kvoContentInfo info{};
        if (kvoGetKUVOInfo(view->printEngine, &info) == KVO_OK) taken.name = info.name;
    };
}

// Every sampled picture pixel's place on the page shows that pixel or, where the page is smaller
// than the picture, one of its neighbours (the lines dropped are the system's choice): the
// source's colours unchanged, the right way up and round.
void ExpectPicture(const CapturePrinter& page, const Taken& taken, const RECT& r) {
    ASSERT_GT(taken.width, 0);
    // Page dots per picture pixel: 1200 / 640 = 1.875 for the full 3 x 4 size, but 600 / 640 =
    // 0.9375 on the narrow page, where some lines are dropped.
    const double sx = double(r.right - r.left) / taken.width, sy = double(r.bottom - r.top) / taken.height;
    int wrong = 0;
    std::string first;
    // Sampling starts at 1 and ends one short of the edge, so the neighbours looked up below stay
    // inside the picture. The step of 7 keeps the number of samples small.
    for (int y = 1; y < taken.height - 1; y += 7)
        for (int x = 1; x < taken.width - 1; x += 7) {
            // The half aims at the middle of the scaled pixel: at 1.875 dots per pixel, x = 1
            // covers 1.875 to 3.75 and 1.5 * 1.875 = 2.8 gives dot 2.
            const uint32_t shown = page.Pixel(r.left + int((x + 0.5) * sx), r.top + int((y + 0.5) * sy));
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) found = shown == taken.At(x + dx, y + dy);
            // Mismatches are counted rather than reported one by one; the first position alone
            // goes into the message.
            if (!found && wrong++ == 0) first = std::to_string(x) + "," + std::to_string(y);
        }
    EXPECT_EQ(wrong, 0) << "first at " << first;
}

void ExpectRect(const RECT& got, const RECT& want) {
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
}

}  // namespace

TEST(ViewerPrinting, ThreeByFourAt300DpiIsFilledByThe640x480ViewCentred) {
    const std::string path = PrintPanorama("print-a.kvo");
    // Full screen: the view is 640 x 480.
    ViewerProgram p("-f \"" + path + "\"", kuvo::testing::ExeDir() + "print.ini");
    ASSERT_TRUE(p.Started());
    DialogDriver driver;
    CapturePrinter page(2550, 3300, 300);
    Taken taken;
    TakeOnStart(page, p.View(), taken);
    // The target is shared by the class and page is a local, so it is set back to null as soon as
    // the command returns. SendMessageA returns after the command is done, and the results can be
    // checked straight away.
    CRunnerView::SetPrintTarget(&page);
    SendMessageA(p.View()->m_hWnd, WM_COMMAND, ID_PRINT_3X4, 0);
    CRunnerView::SetPrintTarget(nullptr);
    EXPECT_EQ(driver.captions.size(), 0u);
    EXPECT_EQ(page.documentName, "KUVO Bitmap Printing");
    EXPECT_EQ(page.pages, 1);
    EXPECT_EQ(page.released, 1);
    EXPECT_EQ(taken.width, 640);
    EXPECT_EQ(taken.height, 480);
    // Four by three inches at 300 dpi are 1200 x 900 dots; (2550 - 1200) / 2 = 675 and (3300 -
    // 900) / 2 = 1200.
    const RECT want{675, 1200, 675 + 1200, 1200 + 900};
    ExpectRect(page.Painted(), want);
    ExpectPicture(page, taken, want);
    // The print engine and its window must be gone after the print, or each print would leave one
    // behind.
    EXPECT_EQ(p.View()->printEngine, nullptr);
    EXPECT_EQ(FindWindowExA(p.FrameWindow(), nullptr, nullptr, "Print Window"), nullptr);
}

TEST(ViewerPrinting, SmallPagesAskForTheBestFitAndFullSizeTakesThePageWidth) {
    const std::string path = PrintPanorama("print-b.kvo", 1);
    ViewerProgram p("-f \"" + path + "\"", kuvo::testing::ExeDir() + "print.ini");
    ASSERT_TRUE(p.Started());
    DialogDriver driver;
    struct Row {
        UINT command;
        int width, height;
        int answer;  // to the question; 0: none asked
        const char* question;
        RECT want;  // empty: nothing printed
    } rows[] = {
        // A page 2 inches wide: as wide as the page, three quarters of it high, centred.
        {ID_PRINT_3X4,
         600,
         3300,
         IDYES,
         "The printing device does not support this size.  Try a best fit?.",
         {0, 1425, 600, 1425 + 450}},
        {ID_PRINT_3X4,
         600,
         3300,
         IDNO,
         "The printing device does not support this size.  Try a best fit?.",
         {}},
        // Full size on a portrait page: the page's width at the matching height, centred.
        {ID_PRINT_FULLSIZE,
         2550,
         3300,
         IDYES,
         "Full size printing may make images look pixellated at large sizes.  Do you wish to continue?",
         {0, 694, 2550, 694 + 1912}},
    };
    for (const Row& r : rows) {
        CapturePrinter page(r.width, r.height, 300);
        Taken taken;
        TakeOnStart(page, p.View(), taken);
        std::string question;
        // Queued before the command is sent, because SendMessageA does not return until the
        // question is answered. The references stay valid since the box opens and closes within
        // this round.
        driver.Then([&](HWND box) {
            question = DialogDriver::Text(box, 0xFFFF);
            DialogDriver::Press(box, r.answer);
        });
        CRunnerView::SetPrintTarget(&page);
        SendMessageA(p.View()->m_hWnd, WM_COMMAND, r.command, 0);
        CRunnerView::SetPrintTarget(nullptr);
        EXPECT_EQ(question, r.question);
        // The printer is handed back after a No as well as after a print.
        EXPECT_EQ(page.released, 1);
        // A row without a rectangle expects that no document was even started, so there is no
        // picture to compare.
        if (IsRectEmpty(&r.want)) {
            EXPECT_EQ(page.documents, 0);
            continue;
        }
        EXPECT_EQ(page.pages, 1);
        ExpectRect(page.Painted(), r.want);
        ExpectPicture(page, taken, r.want);
    }
    // A script left over would mean that an expected question did not appear.
    EXPECT_EQ(driver.Pending(), 0u);
}

TEST(ViewerPrinting, AfterAHotSpotMovedOnThatPanoramaPrints) {
    const std::string a = PrintPanorama("hall-a.kvo", 0);
    const std::string b = PrintPanorama("hall-b.kvo", 1);
    ViewerProgram p("\"" + a + "\"", kuvo::testing::ExeDir() + "print.ini");
    ASSERT_TRUE(p.Started());
    // The engine's notices of a hot spot that opened b (named as its record names it, with
    // another folder that the print instance does not use).
    kvoMediaInfo m{};
    lstrcpynA(m.name, "C:\\elsewhere\\hall-b.kvo", sizeof m.name);
    m.type = 1;
    // The test sends the notices before and after opening itself, so the engine still holds
    // hall-a.kvo and only the view's file trail can lead the print to hall-b.kvo.
    SendMessageA(p.View()->m_hWnd, VN_PREOPENMEDIA, reinterpret_cast<WPARAM>(p.View()->engine),
                 reinterpret_cast<LPARAM>(&m));
    SendMessageA(p.View()->m_hWnd, VN_POSTOPENMEDIA, reinterpret_cast<WPARAM>(p.View()->engine),
                 reinterpret_cast<LPARAM>(&m));
    CapturePrinter page(2550, 3300, 300);
    Taken taken;
    TakeOnStart(page, p.View(), taken);
    CRunnerView::SetPrintTarget(&page);
    SendMessageA(p.View()->m_hWnd, WM_COMMAND, ID_PRINT_3X4, 0);
    CRunnerView::SetPrintTarget(nullptr);
    EXPECT_EQ(page.pages, 1);
    // The stored name shows that hall-b.kvo was loaded from the folder of hall-a.kvo, as
    // PrintFileFor builds the path.
    EXPECT_EQ(taken.name, "hall-b.kvo");
}

TEST(ViewerPrinting, EachFailingStepShowsItsMessageAndPrintsNothing) {
    const std::string path = PrintPanorama("print-c.kvo");
    ViewerProgram p("\"" + path + "\"", kuvo::testing::ExeDir() + "print.ini");
    ASSERT_TRUE(p.Started());
    DialogDriver driver;
    // An empty step lets the printer's calls succeed, so that row fails only through the missing
    // stretchDib ability. One abort is expected where a page step fails; a document that did not
    // start, or that failed at its end, expects none.
    struct Row {
        UINT command;
        const char* step;
        bool stretchDib;
        const char* message;
        int aborted;
    } rows[] = {
        {ID_PRINT_3X4, "", false, "Printer does not support KUVO printing.", 0},
        {ID_PRINT_3X4, "startdoc", true, "Printer error.  Could not start document.  Printing aborted.", 0},
        {ID_PRINT_3X4, "startpage", true, "Printer error.  Could not start page.  Printing aborted.", 1},
        {ID_PRINT_3X4, "endpage", true, "Printer error.  Page was not ended correctly..", 1},
        {ID_PRINT_3X4, "enddoc", true, "Printer error.  Document was not ended correctly..", 0},
        {ID_PRINT_FULLSIZE, "", false, "Printer does not support KUVO printing.", 0},
        {ID_PRINT_FULLSIZE, "startpage", true, "Printer error.  Could not start page.  Printing aborted.", 1},
    };
    for (const Row& r : rows) {
        // A new page for each row starts the counters at zero.
        CapturePrinter page(2550, 3300, 300, r.stretchDib);
        page.failStep = r.step;
        std::string message;
        // Full Size asks its question before it prints, so the Yes has to be queued ahead of the
        // script that reads the error message.
        if (r.command == ID_PRINT_FULLSIZE) driver.Then(Answer(nullptr, IDYES));
        driver.Then([&](HWND box) {
            message = DialogDriver::Text(box, 0xFFFF);
            DialogDriver::Press(box, IDOK);
        });
        CRunnerView::SetPrintTarget(&page);
        SendMessageA(p.View()->m_hWnd, WM_COMMAND, r.command, 0);
        CRunnerView::SetPrintTarget(nullptr);
        EXPECT_EQ(message, r.message) << r.step;
        EXPECT_EQ(page.aborted, r.aborted) << r.step;
        // The printer must be handed back whichever step fails.
        EXPECT_EQ(page.released, 1) << r.step;
        EXPECT_EQ(p.View()->printEngine, nullptr);
    }
    EXPECT_EQ(driver.Pending(), 0u);
}
