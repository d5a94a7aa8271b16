.pragma library

// The way a cable runs between two module cards, in world units: it leaves
// the source's OUT socket to the right and enters the target's IN socket from
// the left, both level, and runs between the cards in level and upright
// stretches with rounded bends, passing no card. Computed when a card moves
// or the graph changes, never per frame.

const lead = 20      // the level stretch out of and into a socket
const gap = 12       // how far a stretch passes from a card's edge
const bendRadius = 10
const bendPenalty = 30 // a bend costs as much as this much more length
const candidatesPerAxis = 6

function inflate(r, by) {
    return { left: r.x - by, top: r.y - by, right: r.x + r.w + by, bottom: r.y + r.h + by }
}

// Whether the level or upright stretch from (ax, ay) to (bx, by) passes
// through the inside of box `b`.
function crosses(ax, ay, bx, by, b) {
    const eps = 0.5
    if (ay === by) {
        const lo = Math.min(ax, bx), hi = Math.max(ax, bx)
        return ay > b.top + eps && ay < b.bottom - eps && hi > b.left + eps && lo < b.right - eps
    }
    const lo = Math.min(ay, by), hi = Math.max(ay, by)
    return ax > b.left + eps && ax < b.right - eps && hi > b.top + eps && lo < b.bottom - eps
}

// Points (x, y, x, y, ...) of a path with no repeated or straight-through corners.
function simplify(points) {
    const out = []
    for (let i = 0; i < points.length; i += 2) {
        const x = points[i], y = points[i + 1]
        const n = out.length
        if (n >= 2 && out[n - 2] === x && out[n - 1] === y)
            continue
        if (n >= 4) {
            const px = out[n - 4], py = out[n - 3], qx = out[n - 2], qy = out[n - 1]
            if ((px === qx && qx === x) || (py === qy && qy === y)) {
                out[n - 2] = x
                out[n - 1] = y
                continue
            }
        }
        out.push(x, y)
    }
    return out
}

function cost(points) {
    let length = 0
    for (let i = 2; i < points.length; i += 2)
        length += Math.abs(points[i] - points[i - 2]) + Math.abs(points[i + 1] - points[i - 1])
    return length + bendPenalty * (points.length / 2 - 2)
}

// How many stretches of `points` pass through a card (with its margin). The
// first and the last start on their own card's edge: they may pass the
// margin there, not the card, and must leave rightwards and enter rightwards.
function blocked(points, boxes, sourceBox, targetBox, sourceCard, targetCard) {
    const last = points.length - 4
    if (points[2] <= points[0] || points[last] >= points[last + 2]
            || points[1] !== points[3] || points[last + 1] !== points[last + 3])
        return 1000
    let hits = 0
    for (let i = 0; i <= last; i += 2) {
        const ax = points[i], ay = points[i + 1], bx = points[i + 2], by = points[i + 3]
        for (let k = 0; k < boxes.length; ++k) {
            let b = boxes[k]
            if (i === 0 && b === sourceBox)
                b = sourceCard
            else if (i === last && b === targetBox)
                b = targetCard
            if (crosses(ax, ay, bx, by, b))
                ++hits
        }
    }
    return hits
}

// The values of `list` nearest to `to`, at most `count`, each once.
function nearest(list, to, count) {
    const seen = {}
    const unique = []
    for (let i = 0; i < list.length; ++i)
        if (!seen[list[i]]) {
            seen[list[i]] = true
            unique.push(list[i])
        }
    unique.sort((a, b) => Math.abs(a - to) - Math.abs(b - to))
    return unique.slice(0, count)
}

// Rounded bends: each corner a quadratic curve, flattened into `flat` as
// well for picking and for tests.
function shape(points) {
    let path = "M " + points[0] + " " + points[1]
    const flat = [points[0], points[1]]
    for (let i = 2; i + 2 < points.length; i += 2) {
        const px = points[i - 2], py = points[i - 1]
        const cx = points[i], cy = points[i + 1]
        const nx = points[i + 2], ny = points[i + 3]
        const inLen = Math.abs(cx - px) + Math.abs(cy - py)
        const outLen = Math.abs(nx - cx) + Math.abs(ny - cy)
        const r = Math.min(bendRadius, inLen / 2, outLen / 2)
        const ax = cx - Math.sign(cx - px) * r, ay = cy - Math.sign(cy - py) * r
        const bx = cx + Math.sign(nx - cx) * r, by = cy + Math.sign(ny - cy) * r
        path += " L " + ax + " " + ay + " Q " + cx + " " + cy + " " + bx + " " + by
        flat.push(ax, ay)
        for (let s = 1; s <= 4; ++s) {
            const t = s / 4, u = 1 - t
            flat.push(u * u * ax + 2 * u * t * cx + t * t * bx, u * u * ay + 2 * u * t * cy + t * t * by)
        }
    }
    const n = points.length
    path += " L " + points[n - 2] + " " + points[n - 1]
    flat.push(points[n - 2], points[n - 1])
    return { path: path, flat: flat }
}

// The route from the OUT socket at (sx, sy) to the IN socket at (ex, ey).
// `cards` are the cards' rectangles {x, y, w, h} (the two ends among them,
// as `source` and `target`). Returns {points, flat, path}: the corners, the
// drawn curve as points, and the curve as an SVG path.
function route(sx, sy, ex, ey, cards, source, target) {
    const boxes = []
    let sourceBox = null, targetBox = null
    const sourceCard = source ? inflate(source, 0) : null
    const targetCard = target ? inflate(target, 0) : null
    for (let i = 0; i < cards.length; ++i) {
        const b = inflate(cards[i], gap / 2)
        boxes.push(b)
        if (cards[i] === source)
            sourceBox = b
        if (cards[i] === target)
            targetBox = b
    }
    const outX = sx + lead, inX = ex - lead
    const xs = [outX, inX, (outX + inX) / 2]
    const ys = [sy, ey, (sy + ey) / 2]
    for (let i = 0; i < cards.length; ++i) {
        const c = cards[i]
        xs.push(c.x - gap, c.x + c.w + gap)
        ys.push(c.y - gap, c.y + c.h + gap)
    }
    let best = null, bestCost = Infinity, bestHits = Infinity
    function consider(points) {
        const p = simplify(points)
        const c = cost(p)
        if (bestHits === 0 && c >= bestCost)
            return
        const hits = blocked(p, boxes, sourceBox, targetBox, sourceCard, targetCard)
        if (hits < bestHits || (hits === bestHits && c < bestCost)) {
            best = p
            bestCost = c
            bestHits = hits
        }
    }
    // One upright stretch between the two level ones.
    if (inX >= outX)
        nearest(xs.filter(x => x >= outX && x <= inX), (outX + inX) / 2, candidatesPerAxis * 2)
            .forEach(x => consider([sx, sy, x, sy, x, ey, ex, ey]))
    // Out, up or down to a free row, across, and down or up into the socket.
    const outs = nearest(xs.filter(x => x >= outX), outX, candidatesPerAxis)
    const ins = nearest(xs.filter(x => x <= inX), inX, candidatesPerAxis)
    const rows = nearest(ys, (sy + ey) / 2, candidatesPerAxis * 2)
    for (let a = 0; a < outs.length; ++a)
        for (let b = 0; b < ins.length; ++b)
            for (let r = 0; r < rows.length; ++r)
                consider([sx, sy, outs[a], sy, outs[a], rows[r], ins[b], rows[r], ins[b], ey, ex, ey])
    const drawn = shape(best)
    return { points: best, flat: drawn.flat, path: drawn.path }
}
