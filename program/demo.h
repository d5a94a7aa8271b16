#pragma once

class QCommandLineParser;
class QObject;

namespace vireon::app {

class Program;

// The demo switches' steps after the first frame, in their fixed order:
// the checks (log, tone, instrument, transport, drums, crash) and the scenes
// (project, loop, session, mixer, node). Scenes edit the project through the
// project controller and move the interface only by calling the window's
// functions by name; a function the window lacks is skipped. The example
// song ends by rendering itself to the exports folder unless `renderSong` is
// false (harnesses that only look at the window).
void run_demo_steps(Program& program, QObject* window, const QCommandLineParser& parser,
                    bool renderSong = true);

// True when a switch that builds on the example song was given: the song
// is built for it even without --demo-project.
bool wants_example_song(const QCommandLineParser& parser);

// Calls the window function `name` without arguments when the window has it.
bool call_window(QObject* window, const char* name);

} // namespace vireon::app
