#pragma once

// Which catalogue text the program puts into which control of which dialog
// template, read from the windows' own sources: the dialog classes name their
// template (IDD) and set their captions with SetDlgItemText(id,
// MessageText(n)), directly, as a choice of two texts or from tables of
// (id, n) pairs. What a source computes at run time (a formatted value) is not
// read; such a control keeps its template's text.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct CaptionSource {
    int controlId = 0;
    int catalogueId = 0;
    // The other text of a choice (MessageText(a ? n : m)), 0 for none: the
    // longer of the two is laid out.
    int alternativeId = 0;
    std::u16string suffix; // added after the text (" :")
};

// Template id to the captions set in it. A template's key is "<id>" for the
// program's templates and "nubilo/<id>" for the plug-in's.
using CaptionSources = std::map<std::string, std::vector<CaptionSource>>;

// Reads every window source (not tests) under `folder`; templates of the plug-in
// when `plugIn`.
void ReadCaptionSources(const std::filesystem::path& folder, bool plugIn, CaptionSources& sources);
