// Names of megabytes are cut to core::kMaxNameCharacters wherever a document
// is read and wherever an edit sets one.
#include "core/text_cap.h"
#include "model/clip_commands.h"
#include "model/clip_file.h"
#include "model/document_io.h"
#include "model/document_text.h"
#include "model/document_text.h"
#include "model/project_json.h"
#include "model/track_commands.h"

#include "model_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace vireon::model {
namespace {

using testing::Ids;
using testing::make_project;

const std::string kLong(300000, 'n');
const std::string kCut(core::kMaxNameCharacters, 'n');

TEST(NameLimits, ReadersCutEveryName) {
    Ids ids;
    Project written = make_project(ids);
    written.name = kLong;
    Track& track = written.tracks.at(0);
    track.name = kLong;
    track.clips.at(0).name = kLong;
    track.devices.at(0).name = kLong;
    track.noteEffects.at(0).name = kLong;
    track.macros.at(0).name = kLong;
    written.masterDevices.at(0).name = kLong;

    Project read;
    std::string error;
    ASSERT_TRUE(project_from_json(project_to_json(written, {}), read, &error, nullptr, nullptr))
        << error;
    const Track& back = read.tracks.at(0);
    for (const std::string* name : std::initializer_list<const std::string*>{
             &read.name, &back.name, &back.clips.at(0).name, &back.devices.at(0).name,
             &back.noteEffects.at(0).name, &back.macros.at(0).name, &read.masterDevices.at(0).name})
        EXPECT_EQ(*name, kCut);
    // Short names are read as they are.
    EXPECT_EQ(read.tracks.at(1).name, written.tracks.at(1).name);

    Clip clip;
    ASSERT_TRUE(
        clip_from_json(clip_to_json(written.tracks.at(0).clips.at(0)), clip, &error, nullptr))
        << error;
    EXPECT_EQ(clip.name, kCut);
    Rack rack;
    ASSERT_TRUE(rack_from_json(rack_to_json({kLong, {}}), rack, &error, nullptr)) << error;
    EXPECT_EQ(rack.name, kCut);
}

// A track's instrument name is cut as a name after a prefix is; any other
// text longer than any real one (a clip's sound file, a knob key) is refused
// with a reason: a copy of megabytes in every undo step froze every edit.
TEST(NameLimits, AnInstrumentNameIsCutAndOtherLongTextsAreRefused) {
    Ids ids;
    Project written = make_project(ids);
    written.tracks.at(0).instrumentPatch = kLong;
    Project read;
    std::string error;
    ASSERT_TRUE(project_from_json(project_to_json(written, {}), read, &error, nullptr, nullptr))
        << error;
    EXPECT_EQ(read.tracks.at(0).instrumentPatch, std::string(2 * core::kMaxNameCharacters, 'n'));

    const std::string tooLong(document_io::kMaxTextBytes + 1, 'p');
    written = make_project(ids);
    written.tracks.at(0).clips.at(0).audioSource = tooLong;
    EXPECT_FALSE(project_from_json(project_to_json(written, {}), read, &error, nullptr, nullptr));
    EXPECT_EQ(error, "the file is damaged: \"audio_source\" is longer than 65536 bytes");
    written.tracks.at(0).clips.at(0).audioSource = tooLong.substr(1);
    EXPECT_TRUE(project_from_json(project_to_json(written, {}), read, &error, nullptr, nullptr))
        << error;
}

// A text of megabytes is cut before a document is parsed: parsing a string
// of 100 MB held a Recover for seconds. What is kept comes out bounded, a
// name is cut as a name even where the cut falls in an escape or a character,
// and the carried sound files are read whole.
TEST(NameLimits, TextsOverAMegabyteAreCutBeforeTheDocumentIsParsed) {
    using document_io::kMaxParsedTextBytes;
    Ids ids;
    Project written = make_project(ids);
    written.tracks.at(0).name = "@name@";
    written.extras = nlohmann::json{{"later_notes", std::string(kMaxParsedTextBytes + 9, 'k')}};
    const SampleMap carried{{"kick.wav", std::string(kMaxParsedTextBytes + 3, 'A')}};
    std::string text = project_to_json(written, carried);
    std::string name; // \" then \u00e9 then é, three characters
    while (name.size() <= kMaxParsedTextBytes + 16) name += "\\\"\\u00e9\xC3\xA9";
    text.replace(text.find("@name@"), 6, name);

    Project read;
    SampleMap back;
    std::string error;
    ASSERT_TRUE(project_from_json(text, read, &error, nullptr, &back)) << error;
    std::string cut;
    while (cut.size() < 5 * core::kMaxNameCharacters / 3) cut += "\"\xC3\xA9\xC3\xA9";
    EXPECT_EQ(read.tracks.at(0).name, core::capped_text(cut));
    const std::string kept = read.extras->at("later_notes").get<std::string>();
    EXPECT_GT(kept.size(), kMaxParsedTextBytes);
    EXPECT_LT(kept.size(), kMaxParsedTextBytes + 8);
    EXPECT_EQ(back.at("kick.wav").size(), kMaxParsedTextBytes + 3);
}

TEST(NameLimits, EditsCutTheNamesTheySetAndUndoBringsTheOldOnesBack) {
    Ids ids;
    Project project = make_project(ids);
    const Project start = project;
    History history(project, 200);
    const Uuid added = generate_uuid();
    history.execute(std::make_unique<SetProjectNameCommand>(kLong));
    history.execute(std::make_unique<RenameTrackCommand>(ids.track0, kLong));
    history.execute(std::make_unique<SetClipNameCommand>(ids.track0, ids.clip0, kLong));
    history.execute(std::make_unique<AddTrackCommand>(added, kLong, TrackKind::Midi));
    Track track;
    track.id = generate_uuid();
    track.name = kLong;
    history.execute(std::make_unique<AddTrackCommand>(track));
    EXPECT_EQ(project.name, kCut);
    EXPECT_EQ(project.tracks.at(0).name, kCut);
    EXPECT_EQ(project.tracks.at(0).clips.at(0).name, kCut);
    EXPECT_EQ(project.tracks.at(project.tracks.size() - 2).name, kCut);
    EXPECT_EQ(project.tracks.back().name, kCut);
    while (history.undoLabel()) history.undo();
    EXPECT_EQ(project, start);
}

} // namespace
} // namespace vireon::model
