#pragma once
// The Framework's exception family. Inside a library failures are thrown as these; interface
// operations catch them, write the log line and turn them into a result code.
#include <exception>

#include "basic/simple/String.h"
#include "object/Result.h"

namespace kuvo {

class PDException : public std::exception {};

class Exception : public PDException, public virtual Object {
public:
    Exception(const char* sourceFile, int line, int code, int systemError);

    String sourceFile;
    int line;
    int code;
    int systemError;
    String className;
};

#define KUVO_DECLARE_EXCEPTION(Name, Base)                                \
    class Name : public Base {                                            \
    public:                                                               \
        Name(const char* sourceFile, int line, int code, int systemError) \
            : Base(sourceFile, line, code, systemError) {                 \
            className = #Name;                                            \
        }                                                                 \
    }

KUVO_DECLARE_EXCEPTION(MemoryException, Exception);
KUVO_DECLARE_EXCEPTION(FileException, Exception);
KUVO_DECLARE_EXCEPTION(IOException, FileException);
KUVO_DECLARE_EXCEPTION(InvalidArgException, Exception);
KUVO_DECLARE_EXCEPTION(GeneralErrorException, Exception);
KUVO_DECLARE_EXCEPTION(OSException, Exception);
KUVO_DECLARE_EXCEPTION(InitializationException, Exception);
KUVO_DECLARE_EXCEPTION(UnsupportedException, Exception);
#undef KUVO_DECLARE_EXCEPTION

// The code an exception carries: 0 says no more than the class does.
constexpr int kNoDetail = 0;
// Codes of FileException and IOException: what failed on the stream.
enum FileErrorCode : int {
    kFileAlreadyOpen = 0,
    kFileCannotOpen = 1,  // for reading, or a temporary file that cannot be made
    kFileWriteFailed = 3,
    kFileReadFailed = 4,  // also a read that came back short, or a failed size query
    kFilePositionFailed = 5,
};
// Code of the MemoryException of a window operation that finds no window (or no instance).
constexpr int kNoWindowHandle = 1;

// The throw site's source path below the library root ("framework/basic/simple/TagData.cpp"
// becomes "simple\TagData"), as the log line names it.
const char* SourceName(const char* file);

// Throws an exception of the given class for this source line, e.g.
// KUVO_THROW(FileException, kFileReadFailed, 0). Pass GetLastError() as systemError right after a failed
// call.
#define KUVO_THROW(Class, code, systemError) \
    throw ::kuvo::Class(::kuvo::SourceName(__FILE__), __LINE__, (code), (systemError))

// The log beside the host program that the boundaries write caught exceptions to.
constexpr char kLogFileName[] = "kuvo.log";

// Appends "%s in %s (%d): %d, %d\r\n" to "kuvo.log" beside the host program, only when that file
// already exists. Never throws; false only when opening or writing failed unexpectedly.
bool LogException(const String& className, const String& sourceFile, int line, int code, int systemError);
inline bool LogException(const Exception& e) {
    return LogException(e.className, e.sourceFile, e.line, e.code, e.systemError);
}

// The catching pattern of every interface operation that can fail inside: a Framework exception
// is logged and becomes kCaughtException; running out of memory becomes kOutOfMemory.
template <class F>
kvResult Guarded(F&& body) noexcept {
    try {
        return body();
    } catch (const Exception& e) {
        LogException(e);
        return kCaughtException;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        return kFail;
    }
}

}  // namespace kuvo
