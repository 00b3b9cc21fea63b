#pragma once
// SIGINT, SIGTERM and SIGHUP end the run as a normal quit, so that the termination steps run and
// the window, with its transfers, is taken down after them. The quit leaves the event loop
// whatever dialogs and sheets are open (none of them can refuse it), and once it has begun later
// signals start nothing. SIGHUP ignored at start (nohup) stays ignored; SIGPIPE is ignored, so that
// a closed standard output ends no quit midway.
namespace nuvexa::gui {

// Call once, after the application object exists. Does nothing when the signal pipe cannot
// be made.
void quitOnSignals();
// Whether a signal has asked the run to end (work outside the event loop stops on it).
bool quitBySignal();

}  // namespace nuvexa::gui
