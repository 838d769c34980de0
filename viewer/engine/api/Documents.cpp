#include "api/Documents.h"

#include "api/Instance.h"

namespace kuvo::viewer {

IMPLEMENT_DYNAMIC(COurDoc, CDocument)
IMPLEMENT_DYNAMIC(CHLSdkDoc, COurDoc)

void COurDoc::ReportError(const char* text) {
    MessageBoxA(nullptr, text, nullptr, MB_TASKMODAL | MB_ICONWARNING | MB_OK);
}

CContentReader* CHLSdkDoc::GetContent() { return &instance_.Content(); }

kvResult CHLSdkDoc::OpenMediaItem(CMediaItem& item) { return instance_.OpenMediaItem(item); }

void CHLSdkDoc::ReportError(const char* text) { instance_.ReportError(text); }

CViewHistory& CHLSdkDoc::History() { return instance_.History(); }

}  // namespace kuvo::viewer
