#pragma once
// The portable HTTP input stream: open from its construction until it is destroyed.
#include "basic/stream/input/win/PDHttpInputStream.h"

namespace kuvo {

class HttpInputStream : public PDHttpInputStream {
public:
    // Throws what Open throws.
    explicit HttpInputStream(const URL& url) : PDHttpInputStream(false, 1024) {
        Open(url);
        url_ = url;
    }
    URL GetURL() const { return url_; }
    using PDHttpInputStream::GetURL;
};

}  // namespace kuvo
