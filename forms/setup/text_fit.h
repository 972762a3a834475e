// Fits the captioned controls of a form or dialog to their texts after a language change. The
// controls keep the positions they were designed with; a control whose text is wider than its
// design width grows to the text, into the free room beside it: to the right, or to the left
// for a right-aligned label, up to the nearest control on the same row or the holder's edge.
// A label that still has too little room wraps its words onto the lines its height allows.
// Tab bars show every tab whole in every language (their elision is turned off for good), and
// list headers widen a column to its title (columns of a few pixels are hidden by design and
// stay so).
//
// Every fit starts from the design geometry and the design column widths, so switching back to
// a language with shorter texts gives the design back. A geometry or column width the page set
// since the last fit is the new design. The form fits a page again after each time it fills the
// page from the recorder's data, and a dialog on each show.
//
// Contract: GUI thread; call after the texts and fonts of a language were applied, and after
// captions changed (the recorder's names, counts and addresses).
#pragma once

class QWidget;

namespace configdesk {

void FitTexts(QWidget* root);

// The width w needs to show its caption whole in its own font (a label's text, a button's, a
// group box's title, a combo box's widest item); 0 for a control without a caption.
int CaptionWidth(const QWidget* w);

}  // namespace configdesk
