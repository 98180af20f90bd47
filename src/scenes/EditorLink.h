#pragma once
// Thread: main. An editor window's model as the program reaches an open editor.

#include "app/OpenEditor.h"

namespace brevanto {

class EditorModel;

// The editor's session, playhead, selection and transcription status; what it
// hands the program holds the model weakly, so a closed window's does nothing.
OpenEditor openEditor(EditorModel& editor);

}  // namespace brevanto
