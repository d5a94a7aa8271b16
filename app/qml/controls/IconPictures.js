.pragma library

// The pictures of CategoryIcon: one drawing function per name, each drawing
// on a 20 × 20 grid scaled by `u`. One table for the whole window, where
// each icon made its own.

function poly(ctx, u, pts, closed) {
    ctx.beginPath()
    ctx.moveTo(pts[0][0] * u, pts[0][1] * u)
    for (let i = 1; i < pts.length; ++i)
        ctx.lineTo(pts[i][0] * u, pts[i][1] * u)
    if (closed)
        ctx.closePath()
}
function polyline(ctx, u, pts) { poly(ctx, u, pts, false); ctx.stroke() }
function polygon(ctx, u, pts) { poly(ctx, u, pts, true); ctx.stroke() }
function triangle(ctx, u, pts) { poly(ctx, u, pts, true); ctx.fill() }
function line(ctx, u, x1, y1, x2, y2) { polyline(ctx, u, [[x1, y1], [x2, y2]]) }
function box(ctx, u, x, y, w, h) { ctx.strokeRect(x * u, y * u, w * u, h * u) }
function block(ctx, u, x, y, w, h) { ctx.fillRect(x * u, y * u, w * u, h * u) }
function circle(ctx, u, x, y, r, filled) {
    ctx.beginPath()
    ctx.arc(x * u, y * u, r * u, 0, 2 * Math.PI, false)
    if (filled)
        ctx.fill()
    else
        ctx.stroke()
}
function arc(ctx, u, x, y, r, a0, a1) {
    ctx.beginPath()
    ctx.arc(x * u, y * u, r * u, a0, a1, false)
    ctx.stroke()
}
function upArrow(ctx, u) {
    ctx.lineWidth = 1.8 * u
    line(ctx, u, 10, 16, 10, 4.5)
    polyline(ctx, u, [[6, 8.5], [10, 4], [14, 8.5]])
}
function downArrow(ctx, u) {
    ctx.lineWidth = 1.8 * u
    line(ctx, u, 10, 4, 10, 15.5)
    polyline(ctx, u, [[6, 11.5], [10, 16], [14, 11.5]])
}

var pictures = {
    dot: (ctx, u) => circle(ctx, u, 10, 10, 3, true),
    synth: (ctx, u) => {
        polyline(ctx, u, [[2, 14], [8, 5], [8, 14], [14, 5], [14, 14], [18, 8]])
        line(ctx, u, 2, 17.5, 18, 17.5)
    },
    bass: (ctx, u) => {
        polygon(ctx, u, [[3, 8], [7, 8], [11.5, 4], [11.5, 16], [7, 12], [3, 12]])
        arc(ctx, u, 11.5, 10, 4, -0.9, 0.9)
        arc(ctx, u, 11.5, 10, 7, -0.9, 0.9)
    },
    pad: (ctx, u) => {
        for (let i = 0; i < 3; ++i) {
            const y = 4 + 5 * i
            ctx.beginPath()
            ctx.moveTo(4 * u, (y + 2) * u)
            ctx.quadraticCurveTo(10 * u, (y - 3) * u, 16 * u, (y + 2) * u)
            ctx.stroke()
        }
    },
    drums: (ctx, u) => {
        ctx.beginPath()
        ctx.ellipse(3 * u, 9 * u, 14 * u, 5 * u)
        ctx.stroke()
        ctx.beginPath()
        ctx.moveTo(3 * u, 11.5 * u)
        ctx.lineTo(3 * u, 16 * u)
        ctx.quadraticCurveTo(10 * u, 19.5 * u, 17 * u, 16 * u)
        ctx.lineTo(17 * u, 11.5 * u)
        ctx.stroke()
        line(ctx, u, 5, 2, 11, 8)
        line(ctx, u, 15, 2, 9, 8)
    },
    fx: (ctx, u) => {
        ctx.beginPath()
        ctx.moveTo(10 * u, 2 * u)
        ctx.quadraticCurveTo(10.8 * u, 9.2 * u, 18 * u, 10 * u)
        ctx.quadraticCurveTo(10.8 * u, 10.8 * u, 10 * u, 18 * u)
        ctx.quadraticCurveTo(9.2 * u, 10.8 * u, 2 * u, 10 * u)
        ctx.quadraticCurveTo(9.2 * u, 9.2 * u, 10 * u, 2 * u)
        ctx.closePath()
        ctx.stroke()
        circle(ctx, u, 16, 4, 1.2, true)
    },
    modular: (ctx, u) => {
        circle(ctx, u, 4.5, 6, 2.6, false)
        circle(ctx, u, 15.5, 14, 2.6, false)
        ctx.beginPath()
        ctx.moveTo(6.5 * u, 7.8 * u)
        ctx.bezierCurveTo(11 * u, 12 * u, 9 * u, 8 * u, 13.5 * u, 12.2 * u)
        ctx.stroke()
    },
    fm: (ctx, u) => {
        const pts = []
        for (let i = 0; i <= 32; ++i) {
            const x = 2 + 0.5 * i
            pts.push([x, 10 - 6 * Math.sin(0.62 * x + 2.3 * Math.sin(1.5 * x))])
        }
        polyline(ctx, u, pts)
    },
    sampler: (ctx, u) => {
        const heights = [4, 9, 14, 8, 12, 5]
        for (let i = 0; i < 6; ++i) {
            const x = 3 + 2.8 * i
            line(ctx, u, x, 10 - heights[i] / 2, x, 10 + heights[i] / 2)
        }
    },
    midi: (ctx, u) => {
        circle(ctx, u, 10, 10, 7.5, false)
        for (let i = 0; i < 5; ++i) {
            const a = Math.PI * (1.15 + 0.175 * i)
            circle(ctx, u, 10 + 4.2 * Math.cos(a), 10 + 4.2 * Math.sin(a), 1, true)
        }
    },
    save: (ctx, u) => {
        box(ctx, u, 3, 3, 14, 14)
        box(ctx, u, 5.5, 5.5, 9, 6)
        line(ctx, u, 6, 14.5, 14, 14.5)
    },
    folder: (ctx, u) => polygon(ctx, u, [[2, 4.5], [7, 4.5], [9, 7], [18, 7], [18, 16], [2, 16]]),
    "import": (ctx, u) => {
        polygon(ctx, u, [[3, 4.5], [9, 4.5], [11, 7], [17, 7], [17, 15], [3, 15]])
        ctx.beginPath()
        ctx.moveTo(10 * u, 2.5 * u)
        ctx.lineTo(10 * u, 9 * u)
        ctx.moveTo(7 * u, 6.5 * u)
        ctx.lineTo(10 * u, 9.5 * u)
        ctx.lineTo(13 * u, 6.5 * u)
        ctx.stroke()
    },
    loop: (ctx, u) => {
        box(ctx, u, 3, 4, 14, 5)
        box(ctx, u, 3, 11, 14, 5)
        triangle(ctx, u, [[14, 6.5], [11, 4], [11, 9]])
    },
    tap: (ctx, u) => polyline(ctx, u, [[3, 13], [8.5, 13], [10, 8.5], [11.5, 16], [13, 10], [17, 10]]),
    "new": (ctx, u) => {
        box(ctx, u, 4, 2.5, 12, 15)
        line(ctx, u, 10, 6.5, 10, 13.5)
        line(ctx, u, 6.5, 10, 13.5, 10)
    },
    play: (ctx, u) => triangle(ctx, u, [[6, 4], [15, 10], [6, 16]]),
    curve: (ctx, u) => {
        polyline(ctx, u, [[2.5, 15], [8, 12.5], [13, 6.5], [17.5, 9]])
        circle(ctx, u, 8, 12.5, 1.6, true)
        circle(ctx, u, 13, 6.5, 1.6, true)
    },
    stop: (ctx, u) => block(ctx, u, 5, 5, 10, 10),
    quantize: (ctx, u) => {
        line(ctx, u, 6, 3, 6, 17)
        line(ctx, u, 14, 3, 14, 17)
        circle(ctx, u, 10, 12.5, 2, false)
        circle(ctx, u, 14, 8, 2, true)
        line(ctx, u, 8, 12, 12.5, 8.5)
    },
    fold: (ctx, u) => {
        ctx.lineWidth = 2 * u
        line(ctx, u, 5, 6, 11, 6)
        line(ctx, u, 9, 10, 15, 10)
        line(ctx, u, 5, 14, 11, 14)
        ctx.lineWidth = 1.5 * u
        triangle(ctx, u, [[10, 6], [8.5, 3.5], [11.5, 3.5]])
        triangle(ctx, u, [[10, 16], [8.5, 18.5], [11.5, 18.5]])
    },
    octup: (ctx, u) => upArrow(ctx, u),
    octdown: (ctx, u) => downArrow(ctx, u),
    up: (ctx, u) => upArrow(ctx, u),
    down: (ctx, u) => downArrow(ctx, u),
    left: (ctx, u) => {
        ctx.lineWidth = 1.8 * u
        line(ctx, u, 16, 10, 4.5, 10)
        polyline(ctx, u, [[8.5, 6], [4, 10], [8.5, 14]])
    },
    right: (ctx, u) => {
        ctx.lineWidth = 1.8 * u
        line(ctx, u, 4, 10, 15.5, 10)
        polyline(ctx, u, [[11.5, 6], [16, 10], [11.5, 14]])
    },
    close: (ctx, u) => {
        ctx.lineWidth = 1.8 * u
        line(ctx, u, 5.5, 5.5, 14.5, 14.5)
        line(ctx, u, 14.5, 5.5, 5.5, 14.5)
    },
    piano: (ctx, u) => {
        box(ctx, u, 2, 4, 16, 10)
        for (const x of [6, 10, 14])
            line(ctx, u, x, 4, x, 14)
        for (const x of [4, 8, 12])
            block(ctx, u, x, 4, 2, 3)
    },
    grid: (ctx, u) => {
        for (let r = 0; r < 3; ++r) {
            for (let c = 0; c < 3; ++c) {
                if (r === 1 && c === 1)
                    block(ctx, u, 3 + 5 * c, 3 + 5 * r, 3, 3)
                else
                    box(ctx, u, 3 + 5 * c, 3 + 5 * r, 3, 3)
            }
        }
    },
    rack: (ctx, u) => {
        polyline(ctx, u, [[3, 3], [3, 17], [6, 17]])
        polyline(ctx, u, [[17, 3], [17, 17], [14, 17]])
        for (const y of [6.5, 10, 13.5])
            line(ctx, u, 6, y, 14, y)
    }
}
