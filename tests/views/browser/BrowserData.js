.pragma library

// A small library for the browser tests: two instruments per built-in
// category, the two sample instruments, a user patch and one odd category.
function patches() {
    return {
        names: ["Modular Lead", "Arc Lead", "Modular Bass", "Sub Bass", "Sweep Pad", "Modular Drums",
                "Boom Kit", "FM Bell", "Instrument Rack", "Sampler", "Drum Rack", "My Drone", "Odd One"],
        categories: { "Modular Lead": "synth", "Arc Lead": "synth", "Modular Bass": "bass", "Sub Bass": "bass",
                      "Sweep Pad": "pad", "Modular Drums": "drums", "Boom Kit": "drums", "FM Bell": "fm",
                      "Instrument Rack": "rack", "Sampler": "sampler", "Drum Rack": "drums",
                      "My Drone": "pad", "Odd One": "weird" }
    }
}

function catalogue() {
    const rows = []
    const p = patches()
    for (const name of p.names) {
        if (name === "My Drone" || name === "Odd One")
            continue
        const presets = name === "Sampler" || name === "Drum Rack"
            ? [{ name: "Default", tags: ["default"] }]
            : [{ name: "Default", tags: ["default"] }, { name: name + " Bright", tags: ["bright"] }]
        rows.push({ name: name, category: p.categories[name], presets: presets })
    }
    return rows
}

function banks() {
    return {
        "Modular Lead": [
            { source: "factory", bank_name: "Factory", presets: [{ name: "Default", tags: [] }] },
            { source: "Lead - Mine.virpresetbank", bank_name: "Mine", author: "me",
              presets: [{ name: "Soft", tags: [] }, { name: "Hard", tags: [] }] },
        ],
        "Boom Kit": [
            { source: "Boom - Live.virpresetbank", bank_name: "Live", author: "me",
              presets: [{ name: "Roomy", tags: [] }] },
        ],
    }
}
