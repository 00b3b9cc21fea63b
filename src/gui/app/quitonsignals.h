#pragma once
// SIGINT, SIGTERM and SIGHUP end the run as a normal quit (QCoreApplication::quit from the event
// loop), so that the termination steps run and the window, with its transfers, is taken down as
// at a close. SIGHUP ignored at start (nohup) stays ignored; SIGPIPE is ignored, so that a closed
// standard output ends no quit midway.
namespace nuvexa::gui {

// Call once, after the application object exists. Does nothing when the signal pipe cannot
// be made.
void quitOnSignals();

}  // namespace nuvexa::gui
