#pragma once
// Names of the plug-in's items: browser URLs and local paths, and names relative to a base
// folder or URL prefix.
#include <optional>
#include <string>

namespace kuvo::plugin {

// Undoes %XX escapes, strips a file: prefix at the start (either case), and gives the result one
// kind of separator: slashes for a URL or a server name written with "://" or ":\\", else
// backslashes; "C|\" becomes "C:\".
void UrlToPath(std::string& text);
// A URL keeps its scheme; a path becomes a file: URL. Everything but letters, digits and
// \ / + - _ : . ? = is escaped (after the scheme's first slash).
void PathToUrl(std::string& text);
// The location up to and including the separator that ends its root (server, host or drive).
std::string LocationRoot(const std::string& location);
// The location up to and including its last separator; nothing without one.
std::optional<std::string> FolderOf(const std::string& location);
// A name resolved against a base folder or URL prefix, dot segments removed.
std::string ResolveLocation(const std::string& name, const std::string& base);

// Starts with this text, compared without regard to case.
bool StartsWithNoCase(const std::string& text, const char* prefix);
// An http or https URL.
bool IsWebAddress(const std::string& name);
// A name that leaves the page's own place: a scheme of its own (a drive letter counts), or a
// server path.
bool HasSchemeOrServer(const std::string& name);

}  // namespace kuvo::plugin
