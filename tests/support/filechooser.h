#pragma once
// Answers the windows' file dialogs for the life of the scope: `answer`
// gets each request and returns the chosen paths (empty: cancelled).

#include "controls/filedialogs.h"

class TFileChooserScope {
public:
    explicit TFileChooserScope(TFileChooser answer) { SetFileChooser(std::move(answer)); }
    ~TFileChooserScope() { SetFileChooser({}); }
    TFileChooserScope(const TFileChooserScope&) = delete;
    TFileChooserScope& operator=(const TFileChooserScope&) = delete;
};
