/*
 * Defines the category "editor" and hands it out by reference.
 */
#include "speech/models/EditorLog.h"

namespace brevanto {

Q_LOGGING_CATEGORY(editorCategory, "editor")

const QLoggingCategory& editorLog() { return editorCategory(); }

}  // namespace brevanto
