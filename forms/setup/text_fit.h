// Fits the captioned controls of a form or dialog to their texts after a language change. The
// controls keep the positions they were designed with; a control whose text is wider than its
// design width grows to the text, into the free room beside it: to the right, or to the left
// for a right-aligned label, up to the nearest control on the same row or the holder's edge.
// A label that still has too little room wraps its words onto the lines its height allows.
// Tab bars show every tab whole (no elision), and list headers widen a column to its title
// (columns of a few pixels are hidden by design and stay so).
//
// Every fit starts from the design geometry, so switching back to a language with shorter
// texts gives the design back.
//
// Contract: GUI thread; call after the texts and fonts of a language were applied.
#pragma once

class QWidget;

namespace configdesk {

void FitTexts(QWidget* root);

}  // namespace configdesk
