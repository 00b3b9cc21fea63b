#pragma once
// Return and Enter act in a dialog (its default button, the button with the focus, a box's OK),
// and Space on a button with the focus, on a fresh press only, never on the presses a held key
// repeats: held, the key pressed a dialog's OK, then the OK of the failure box that answered it,
// then the dialog's OK again, and so sent the request once a round for as long as it was held.
// Nor does a held key act in another window than the one it went down in: the Return that closed
// a failed sign-in's box would sign in again in the form behind it.
namespace nuvexa::gui::returnkey {

// From now on, the repeats of a held Return or Enter, or of a Space held on a button, do nothing
// in any dialog or box of the application, nor in any window but the one the key went down in. Done once however often
// it is called: every dialog calls it as it is made.
void actOnFreshPress();

}  // namespace nuvexa::gui::returnkey
