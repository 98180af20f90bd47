#pragma once
// Thread: any. Recording storage logs under the category "storage"; its failures
// reach the person through the storage views, never as alerts.

#include <string>
#include <string_view>

class QLoggingCategory;

namespace brevanto {

const QLoggingCategory& storageLogCategory();

// A line from one of the storage_log patterns with %1 (and %2) filled in.
void logStorageInfo(std::string_view pattern, const std::string& first, const std::string& second = {});
void logStorageError(std::string_view pattern, const std::string& first, const std::string& second = {});

}  // namespace brevanto
