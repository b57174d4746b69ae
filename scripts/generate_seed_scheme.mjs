#!/usr/bin/env node
// Generates app/ui/seed_scheme.cpp: the Material 3 tonal colour scheme ("tonal spot", standard
// contrast) of the brand seed, light and dark. Run it only when the seed changes:
//     node scripts/generate_seed_scheme.mjs > app/ui/seed_scheme.cpp
// With --check PACKAGE_DIR it instead compares every role against an installed copy of the
// reference colour library (for example @material/material-color-utilities) and exits non-zero
// on any difference. Nothing here runs at build or run time.
//
// The colour science is the published HCT space: CAM16 hue and chroma under the default viewing
// conditions, and CIE L* as tone. A colour of given hue, chroma and tone is solved the way the
// reference solver does (Newton steps on J, then bisection along the sRGB gamut boundary), so
// that the generated table matches the toolkit's own to the last bit.

const SEED = 0xffd54c48;

// ---------------------------------------------------------------- sRGB, XYZ, L*

const SRGB_TO_XYZ = [
  [0.41233895, 0.35762064, 0.18051042],
  [0.2126, 0.7152, 0.0722],
  [0.01932141, 0.11916382, 0.95034478],
];
const WHITE_POINT_D65 = [95.047, 100.0, 108.883];
const Y_FROM_LINRGB = SRGB_TO_XYZ[1];
const M16 = [
  [0.401288, 0.650173, -0.051461],
  [-0.250268, 1.204414, 0.045854],
  [-0.002079, 0.048952, 0.953127],
];

const signum = (x) => (x < 0 ? -1 : x === 0 ? 0 : 1);
const clampInt = (lo, hi, x) => Math.min(hi, Math.max(lo, x));
const sanitizeDegrees = (d) => ((d % 360) + 360) % 360;
const sanitizeRadians = (a) => (a + Math.PI * 8) % (Math.PI * 2);
const multiply = (row, m) => [0, 1, 2].map((i) => row[0] * m[i][0] + row[1] * m[i][1] + row[2] * m[i][2]);

function linearized(component) {
  const n = component / 255.0;
  return n <= 0.040449936 ? (n / 12.92) * 100.0 : Math.pow((n + 0.055) / 1.055, 2.4) * 100.0;
}
function trueDelinearized(component) {
  const n = component / 100.0;
  const d = n <= 0.0031308 ? n * 12.92 : 1.055 * Math.pow(n, 1.0 / 2.4) - 0.055;
  return d * 255.0;
}
const delinearized = (component) => clampInt(0, 255, Math.round(trueDelinearized(component)));
const argbFromRgb = (r, g, b) => ((0xff << 24) | ((r & 255) << 16) | ((g & 255) << 8) | (b & 255)) >>> 0;
const argbFromLinrgb = (l) => argbFromRgb(delinearized(l[0]), delinearized(l[1]), delinearized(l[2]));
const channels = (argb) => [(argb >> 16) & 255, (argb >> 8) & 255, argb & 255];

const EPSILON = 216.0 / 24389.0;
const KAPPA = 24389.0 / 27.0;
const labF = (t) => (t > EPSILON ? Math.cbrt(t) : (KAPPA * t + 16) / 116);
function labInvf(ft) {
  const ft3 = ft * ft * ft;
  return ft3 > EPSILON ? ft3 : (116 * ft - 16) / KAPPA;
}
const yFromLstar = (lstar) => 100.0 * labInvf((lstar + 16.0) / 116.0);
const lstarFromY = (y) => labF(y / 100.0) * 116.0 - 16.0;
function argbFromLstar(lstar) {
  const c = delinearized(yFromLstar(lstar));
  return argbFromRgb(c, c, c);
}
const lstarFromArgb = (argb) => lstarFromY(multiply(channels(argb).map(linearized), SRGB_TO_XYZ)[1]);

// ---------------------------------------------------------------- CAM16 viewing conditions

const VC = (() => {
  const adaptingLuminance = ((200.0 / Math.PI) * yFromLstar(50.0)) / 100.0;
  const backgroundLstar = 50.0;
  const surround = 2.0;
  const [rW, gW, bW] = multiply(WHITE_POINT_D65, M16);
  const f = 0.8 + surround / 10.0;
  const lerp = (a, b, t) => (1 - t) * a + t * b;
  const c = f >= 0.9 ? lerp(0.59, 0.69, (f - 0.9) * 10.0) : lerp(0.525, 0.59, (f - 0.8) * 10.0);
  let d = f * (1.0 - (1.0 / 3.6) * Math.exp((-adaptingLuminance - 42.0) / 92.0));
  d = Math.min(1, Math.max(0, d));
  const rgbD = [rW, gW, bW].map((w) => d * (100.0 / w) + 1.0 - d);
  const k = 1.0 / (5.0 * adaptingLuminance + 1.0);
  const k4 = k * k * k * k;
  const k4F = 1.0 - k4;
  const fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * Math.cbrt(5.0 * adaptingLuminance);
  const n = yFromLstar(backgroundLstar) / WHITE_POINT_D65[1];
  const z = 1.48 + Math.sqrt(n);
  const nbb = 0.725 / Math.pow(n, 0.2);
  const rgbA = [rW, gW, bW].map((w, i) => {
    const factor = Math.pow((fl * rgbD[i] * w) / 100.0, 0.42);
    return (400.0 * factor) / (factor + 27.13);
  });
  const aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;
  return { n, aw, nbb, ncb: nbb, c, nc: f, rgbD, fl, z };
})();

// Linear RGB (0..100) to the cone responses scaled by the discount and FL, and back.
const SCALED_DISCOUNT_FROM_LINRGB = (() => {
  const m16FromLinrgb = [0, 1, 2].map((i) =>
    [0, 1, 2].map((j) => M16[i][0] * SRGB_TO_XYZ[0][j] + M16[i][1] * SRGB_TO_XYZ[1][j] + M16[i][2] * SRGB_TO_XYZ[2][j]));
  return m16FromLinrgb.map((row, i) => row.map((v) => (v * VC.rgbD[i] * VC.fl) / 100.0));
})();
const LINRGB_FROM_SCALED_DISCOUNT = invert3(SCALED_DISCOUNT_FROM_LINRGB);

function invert3(m) {
  const [[a, b, c], [d, e, f], [g, h, i]] = m;
  const A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const det = a * A + b * B + c * C;
  return [
    [A / det, -(b * i - c * h) / det, (b * f - c * e) / det],
    [B / det, (a * i - c * g) / det, -(a * f - c * d) / det],
    [C / det, -(a * h - b * g) / det, (a * e - b * d) / det],
  ];
}

// Hue and chroma of an sRGB colour (CAM16 under the default viewing conditions).
function cam16(argb) {
  const xyz = multiply(channels(argb).map(linearized), SRGB_TO_XYZ);
  const rgbC = multiply(xyz, M16);
  const [rA, gA, bA] = rgbC.map((cc, i) => {
    const rD = VC.rgbD[i] * cc;
    const af = Math.pow((VC.fl * Math.abs(rD)) / 100.0, 0.42);
    return (signum(rD) * 400.0 * af) / (af + 27.13);
  });
  const a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
  const b = (rA + gA - 2.0 * bA) / 9.0;
  const u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
  const p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;
  const hue = sanitizeDegrees((Math.atan2(b, a) * 180.0) / Math.PI);
  const ac = p2 * VC.nbb;
  const j = 100.0 * Math.pow(ac / VC.aw, VC.c * VC.z);
  const huePrime = hue < 20.14 ? hue + 360 : hue;
  const eHue = 0.25 * (Math.cos((huePrime * Math.PI) / 180.0 + 2.0) + 3.8);
  const p1 = (50000.0 / 13.0) * eHue * VC.nc * VC.ncb;
  const t = (p1 * Math.sqrt(a * a + b * b)) / (u + 0.305);
  const alpha = Math.pow(t, 0.9) * Math.pow(1.64 - Math.pow(0.29, VC.n), 0.73);
  return { hue, chroma: alpha * Math.sqrt(j / 100.0) };
}

// ---------------------------------------------------------------- HCT solver

function chromaticAdaptation(component) {
  const af = Math.pow(Math.abs(component), 0.42);
  return (signum(component) * 400.0 * af) / (af + 27.13);
}
function inverseChromaticAdaptation(adapted) {
  const abs = Math.abs(adapted);
  const base = Math.max(0, (27.13 * abs) / (400.0 - abs));
  return signum(adapted) * Math.pow(base, 1.0 / 0.42);
}
function hueOf(linrgb) {
  const [rA, gA, bA] = multiply(linrgb, SCALED_DISCOUNT_FROM_LINRGB).map(chromaticAdaptation);
  const a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
  const b = (rA + gA - 2.0 * bA) / 9.0;
  return Math.atan2(b, a);
}
const areInCyclicOrder = (a, b, c) => sanitizeRadians(b - a) < sanitizeRadians(c - a);
const isBounded = (x) => x >= 0.0 && x <= 100.0;
const CRITICAL_PLANES = Array.from({ length: 255 }, (_, i) => linearized(i + 0.5));
const criticalPlaneBelow = (x) => Math.floor(x - 0.5);
const criticalPlaneAbove = (x) => Math.ceil(x - 0.5);

// The n-th of the twelve edges' intersections of the RGB cube with the plane of luminance y.
function nthVertex(y, n) {
  const [kR, kG, kB] = Y_FROM_LINRGB;
  const coordA = n % 4 <= 1 ? 0.0 : 100.0;
  const coordB = n % 2 === 0 ? 0.0 : 100.0;
  const none = [-1.0, -1.0, -1.0];
  if (n < 4) {
    const r = (y - coordA * kG - coordB * kB) / kR;
    return isBounded(r) ? [r, coordA, coordB] : none;
  }
  if (n < 8) {
    const g = (y - coordB * kR - coordA * kB) / kG;
    return isBounded(g) ? [coordB, g, coordA] : none;
  }
  const b = (y - coordA * kR - coordB * kG) / kB;
  return isBounded(b) ? [coordA, coordB, b] : none;
}

function bisectToSegment(y, targetHue) {
  let left = [-1, -1, -1], right = left, leftHue = 0, rightHue = 0;
  let initialized = false, uncut = true;
  for (let n = 0; n < 12; n++) {
    const mid = nthVertex(y, n);
    if (mid[0] < 0) continue;
    const midHue = hueOf(mid);
    if (!initialized) {
      left = right = mid;
      leftHue = rightHue = midHue;
      initialized = true;
      continue;
    }
    if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
      uncut = false;
      if (areInCyclicOrder(leftHue, targetHue, midHue)) {
        right = mid;
        rightHue = midHue;
      } else {
        left = mid;
        leftHue = midHue;
      }
    }
  }
  return [left, right];
}

function bisectToLimit(y, targetHue) {
  let [left, right] = bisectToSegment(y, targetHue);
  let leftHue = hueOf(left);
  for (let axis = 0; axis < 3; axis++) {
    if (left[axis] === right[axis]) continue;
    let lPlane, rPlane;
    if (left[axis] < right[axis]) {
      lPlane = criticalPlaneBelow(trueDelinearized(left[axis]));
      rPlane = criticalPlaneAbove(trueDelinearized(right[axis]));
    } else {
      lPlane = criticalPlaneAbove(trueDelinearized(left[axis]));
      rPlane = criticalPlaneBelow(trueDelinearized(right[axis]));
    }
    for (let i = 0; i < 8 && Math.abs(rPlane - lPlane) > 1; i++) {
      const mPlane = Math.floor((lPlane + rPlane) / 2.0);
      const t = (CRITICAL_PLANES[mPlane] - left[axis]) / (right[axis] - left[axis]);
      const mid = [0, 1, 2].map((k) => left[k] + (right[k] - left[k]) * t);
      const midHue = hueOf(mid);
      if (areInCyclicOrder(leftHue, targetHue, midHue)) {
        right = mid;
        rPlane = mPlane;
      } else {
        left = mid;
        leftHue = midHue;
        lPlane = mPlane;
      }
    }
  }
  return [0, 1, 2].map((k) => (left[k] + right[k]) / 2);
}

// The exact colour of the hue, chroma and luminance y when it lies inside sRGB, else 0.
function findResultByJ(hueRadians, chroma, y) {
  let j = Math.sqrt(y) * 11.0;
  const tInnerCoeff = 1 / Math.pow(1.64 - Math.pow(0.29, VC.n), 0.73);
  const eHue = 0.25 * (Math.cos(hueRadians + 2.0) + 3.8);
  const p1 = eHue * (50000.0 / 13.0) * VC.nc * VC.ncb;
  const hSin = Math.sin(hueRadians), hCos = Math.cos(hueRadians);
  for (let round = 0; round < 5; round++) {
    const jNormalized = j / 100.0;
    const alpha = chroma === 0.0 || j === 0.0 ? 0.0 : chroma / Math.sqrt(jNormalized);
    const t = Math.pow(alpha * tInnerCoeff, 1.0 / 0.9);
    const ac = VC.aw * Math.pow(jNormalized, 1.0 / VC.c / VC.z);
    const p2 = ac / VC.nbb;
    const gamma = (23.0 * (p2 + 0.305) * t) / (23.0 * p1 + 11 * t * hCos + 108.0 * t * hSin);
    const a = gamma * hCos, b = gamma * hSin;
    const rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
    const gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
    const bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
    const scaled = [rA, gA, bA].map(inverseChromaticAdaptation);
    const linrgb = multiply(scaled, LINRGB_FROM_SCALED_DISCOUNT);
    if (linrgb[0] < 0 || linrgb[1] < 0 || linrgb[2] < 0) return 0;
    const fnj = Y_FROM_LINRGB[0] * linrgb[0] + Y_FROM_LINRGB[1] * linrgb[1] + Y_FROM_LINRGB[2] * linrgb[2];
    if (fnj <= 0) return 0;
    if (round === 4 || Math.abs(fnj - y) < 0.002) {
      if (linrgb.some((v) => v > 100.01)) return 0;
      return argbFromLinrgb(linrgb);
    }
    // Newton's method, with 2 fn(j) / j standing in for the derivative.
    j = j - ((fnj - y) * j) / (2 * fnj);
  }
  return 0;
}

function solveHct(hueDegrees, chroma, lstar) {
  if (chroma < 0.0001 || lstar < 0.0001 || lstar > 99.9999) return argbFromLstar(lstar);
  const hueRadians = (sanitizeDegrees(hueDegrees) / 180.0) * Math.PI;
  const y = yFromLstar(lstar);
  const exact = findResultByJ(hueRadians, chroma, y);
  if (exact !== 0) return exact;
  return argbFromLinrgb(bisectToLimit(y, hueRadians));
}

// ---------------------------------------------------------------- the tonal-spot scheme

const tonalPalette = (hue, chroma) => (tone) => solveHct(hue, chroma, tone);

function contrastOfTones(a, b) {
  const ya = yFromLstar(a), yb = yFromLstar(b);
  return (Math.max(ya, yb) + 5.0) / (Math.min(ya, yb) + 5.0);
}

// Every role: palette, tone in light and dark, and (where the scheme asks for one) the background
// it must stand out from and the contrast it needs at standard contrast. At standard contrast the
// tones below meet every requirement, so no tone is moved; the generator checks that this holds.
function roles() {
  const P = 'primary', S = 'secondary', T = 'tertiary', E = 'error', N = 'neutral', V = 'neutralVariant';
  const high = { light: 87, dark: 24 }; // the highest surface (surfaceDim, surfaceBright)
  return [
    ['primary', P, 40, 80, high, 4.5],
    ['onPrimary', P, 100, 20, 'primary', 4.5],
    ['primaryContainer', P, 90, 30, high, 1],
    ['onPrimaryContainer', P, 30, 90, 'primaryContainer', 4.5],
    ['inversePrimary', P, 80, 40, 'inverseSurface', 4.5],
    ['primaryFixed', P, 90, 90, high, 1],
    ['primaryFixedDim', P, 80, 80, high, 1],
    ['onPrimaryFixed', P, 10, 10, 'primaryFixedDim', 7],
    ['onPrimaryFixedVariant', P, 30, 30, 'primaryFixedDim', 4.5],
    ['secondary', S, 40, 80, high, 4.5],
    ['onSecondary', S, 100, 20, 'secondary', 4.5],
    ['secondaryContainer', S, 90, 30, high, 1],
    ['onSecondaryContainer', S, 30, 90, 'secondaryContainer', 4.5],
    ['secondaryFixed', S, 90, 90, high, 1],
    ['secondaryFixedDim', S, 80, 80, high, 1],
    ['onSecondaryFixed', S, 10, 10, 'secondaryFixedDim', 7],
    ['onSecondaryFixedVariant', S, 30, 30, 'secondaryFixedDim', 4.5],
    ['tertiary', T, 40, 80, high, 4.5],
    ['onTertiary', T, 100, 20, 'tertiary', 4.5],
    ['tertiaryContainer', T, 90, 30, high, 1],
    ['onTertiaryContainer', T, 30, 90, 'tertiaryContainer', 4.5],
    ['tertiaryFixed', T, 90, 90, high, 1],
    ['tertiaryFixedDim', T, 80, 80, high, 1],
    ['onTertiaryFixed', T, 10, 10, 'tertiaryFixedDim', 7],
    ['onTertiaryFixedVariant', T, 30, 30, 'tertiaryFixedDim', 4.5],
    ['error', E, 40, 80, high, 4.5],
    ['onError', E, 100, 20, 'error', 4.5],
    ['errorContainer', E, 90, 30, high, 1],
    ['onErrorContainer', E, 30, 90, 'errorContainer', 4.5],
    ['surface', N, 98, 6],
    ['onSurface', N, 10, 90, high, 4.5],
    ['surfaceDim', N, 87, 6],
    ['surfaceBright', N, 98, 24],
    ['surfaceContainerLowest', N, 100, 4],
    ['surfaceContainerLow', N, 96, 10],
    ['surfaceContainer', N, 94, 12],
    ['surfaceContainerHigh', N, 92, 17],
    ['surfaceContainerHighest', N, 90, 22],
    ['surfaceVariant', V, 90, 30],
    ['onSurfaceVariant', V, 30, 80, high, 4.5],
    ['inverseSurface', N, 20, 90],
    ['onInverseSurface', N, 95, 20, 'inverseSurface', 4.5],
    ['outline', V, 50, 60, high, 3],
    ['outlineVariant', V, 80, 30, high, 1],
    ['shadow', N, 0, 0],
    ['scrim', N, 0, 0],
    ['surfaceTint', P, 40, 80],
  ];
}

function scheme(dark) {
  const { hue } = cam16(SEED);
  const palettes = {
    primary: tonalPalette(hue, 36.0),
    secondary: tonalPalette(hue, 16.0),
    tertiary: tonalPalette(sanitizeDegrees(hue + 60.0), 24.0),
    neutral: tonalPalette(hue, 6.0),
    neutralVariant: tonalPalette(hue, 8.0),
    error: tonalPalette(25.0, 84.0),
  };
  const list = roles();
  const toneOf = Object.fromEntries(list.map(([name, , light, darkTone]) => [name, dark ? darkTone : light]));
  const out = {};
  for (const [name, palette, light, darkTone, background, ratio] of list) {
    const tone = dark ? darkTone : light;
    if (background !== undefined) {
      const bgTone = typeof background === 'string' ? toneOf[background] : background[dark ? 'dark' : 'light'];
      if (contrastOfTones(tone, bgTone) < ratio) {
        throw new Error(`${name} (${dark ? 'dark' : 'light'}) misses its contrast; the simple table no longer applies`);
      }
    }
    out[name] = palettes[palette](tone);
  }
  return out;
}

// ---------------------------------------------------------------- output

const hex = (argb) => '0x' + argb.toString(16).toUpperCase().padStart(8, '0');

function emit() {
  const light = scheme(false), dark = scheme(true);
  const lines = [];
  lines.push('// Generated by scripts/generate_seed_scheme.mjs from the seed ' + hex(SEED) + '. Do not edit.');
  lines.push('#include "ui/seed_scheme.h"');
  lines.push('');
  lines.push('namespace seed_scheme {');
  for (const [label, values] of [['light', light], ['dark', dark]]) {
    lines.push('');
    lines.push(`const ColorRoles &${label}() {`);
    lines.push('    static const ColorRoles roles{');
    for (const name of Object.keys(values)) lines.push(`        .${name} = ${hex(values[name])},`);
    lines.push('    };');
    lines.push('    return roles;');
    lines.push('}');
  }
  lines.push('');
  lines.push('} // namespace seed_scheme');
  process.stdout.write(lines.join('\n') + '\n');
}

async function check(packageDir) {
  const mcu = await import(packageDir + '/index.js');
  const source = mcu.Hct.fromInt(SEED);
  const ours = cam16(SEED);
  if (Math.abs(ours.hue - source.hue) > 1e-9 || Math.abs(ours.chroma - source.chroma) > 1e-9) {
    throw new Error(`seed hue/chroma differ: ${ours.hue}/${ours.chroma} vs ${source.hue}/${source.chroma}`);
  }
  let differences = 0;
  // The solver on a grid of hues, chromas and tones, then every role of both schemes.
  for (let h = 0; h < 360; h += 7.5) {
    for (const c of [0, 4, 16, 36, 48, 84, 120]) {
      for (let t = 0; t <= 100; t += 2.5) {
        const theirs = mcu.Hct.from(h, c, t).toInt() >>> 0;
        if (theirs !== solveHct(h, c, t)) {
          if (++differences < 10) console.error(`hct(${h}, ${c}, ${t}): ${hex(solveHct(h, c, t))} vs ${hex(theirs)}`);
        }
      }
    }
  }
  for (const dark of [false, true]) {
    const reference = new mcu.SchemeTonalSpot(source, dark, 0.0, '2021');
    const colors = new mcu.MaterialDynamicColors();
    const mine = scheme(dark);
    for (const [name, value] of Object.entries(mine)) {
      const role = colors[name === 'onInverseSurface' ? 'inverseOnSurface' : name];
      if (typeof role !== 'function') throw new Error(`no reference role ${name}`);
      const theirs = role.call(colors).getArgb(reference) >>> 0;
      if (theirs !== value) {
        ++differences;
        console.error(`${dark ? 'dark' : 'light'} ${name}: ${hex(value)} vs ${hex(theirs)}`);
      }
    }
  }
  if (differences) {
    console.error(`${differences} differences`);
    process.exit(1);
  }
  console.error('every colour matches the reference');
}

const at = process.argv.indexOf('--check');
if (at >= 0) await check(process.argv[at + 1]);
else emit();
