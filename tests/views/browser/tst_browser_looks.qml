import QtQuick
import QtTest
import Vireon.App
import "BrowserData.js" as Data

// The browser at start and searching "dr", saved as pictures to be looked at.
Item {
    id: root
    width: 560
    height: 720

    Rectangle {
        anchors.fill: parent
        color: theme.colors.background
    }

    Component {
        id: panelComponent
        BrowserPanel { width: 250; height: 700; y: 10 }
    }

    TestCase {
        name: "BrowserLooks"
        when: windowShown

        function init() {
            const p = Data.patches()
            instrument.restore()
            instrument.patchNames = p.names
            instrument.patchCategories = p.categories
            project.reset()
            project.catalogue = Data.catalogue()
            project.banks = Data.banks()
            project.name = "Night Drive"
            project.dirty = true
            project.message = "Saved a backup of the project."
            project.problem = false
        }

        function save(name) {
            wait(50)
            grabImage(root).save(looksFolder + "/" + name + ".png")
        }

        function test_start_and_search() {
            const start = createTemporaryObject(panelComponent, root, { x: 10 })
            const searching = createTemporaryObject(panelComponent, root, { x: 290 })
            instrument.setPatch("Boom Kit", "drums")
            findChild(searching, "searchField").text = "dr"
            searching.flushSearch()
            waitForRendering(searching)
            save("browser-start-and-dr")
        }
    }
}
