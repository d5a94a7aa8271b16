import QtQml

// `instrument`: the patch list and its categories.
FakeBase {
    property var patchNames: ["Init", "Modular Bass", "Warm Pad", "Drum Rack", "Sampler", "Odd One"]
    property var patchCategories: ({ "Modular Bass": "bass", "Warm Pad": "pad", "Drum Rack": "drums",
                                     "Sampler": "sampler", "Odd One": "weird" })
    property string patchName: "Init"

    function selectPatch(name) { note("selectPatch", [name]) }
}
