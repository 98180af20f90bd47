#pragma once
// Thread: any. The log of the category "editor", shared by everything that reports
// the editor's work (Qt's logging: QT_LOGGING_RULES or qtlogging.ini select it).

#include <QLoggingCategory>

namespace brevanto {

const QLoggingCategory& editorLog();

}  // namespace brevanto
