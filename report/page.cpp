/*
 * Builds the run's HTML report page and writes it into the run directory. render_page picks the
 * colour breaks by whether the run was filled. It then renders the header table, the SVG map, the
 * legend and the JSON data from the same ReportData, and each of them reads a cell's figures
 * through view(). The four parts go into the page template along with the bundled CSS and scripts.
 * write_page reads the report data from a directory, renders it and puts the page in place through
 * a temporary file; pack_series is the month encoding used by the JSON's obs and est strings.
 */
#include "report/page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "report/escape.h"
#include "report/map_geometry.h"
#include "report/page_assets.h"

namespace report {

namespace fs = std::filesystem;

namespace {

// The 64 digits of the month code; three of them hold 18 bits, codes 0 to 262143.
constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_";
// Added to a value in hundredths so codes stay positive; values are clamped to plus or minus
// 131071, so a value never gets code 0, which means no value.
constexpr int32_t kOffset = 131072;

// printf-style formatting into a 256-byte buffer; snprintf cuts any longer output to 255
// characters.
std::string format(const char* pattern, auto... args) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// Unsigned degrees with a hemisphere letter, so -33.75, -3.75 gives 33.75°S 3.75°W; zero counts as
// N and E.
std::string place(float lat, float lon) {
    return format("%.2f\u00B0%s %.2f\u00B0%s", std::fabs(lat), lat < 0 ? "S" : "N", std::fabs(lon), lon < 0 ? "W" : "E");
}

// Share of the nmon months equal to the missing marker; with no months it reports 1, so an empty
// series counts as all missing.
float missing_fraction(const float* v, int32_t nmon) {
    int32_t n = 0;
    for (int32_t k = 0; k < nmon; ++k) n += v[k] == runfiles::kMissing;
    return nmon ? static_cast<float>(n) / static_cast<float>(nmon) : 1.0f;
}

// Present values of magnitude 10 or more, bound included; used only for cells without a fit
// record, whose count otherwise comes from the fit.
int32_t gross_outliers(const float* v, int32_t nmon) {
    int32_t n = 0;
    for (int32_t k = 0; k < nmon; ++k) n += v[k] != runfiles::kMissing && std::fabs(v[k]) >= 10.0f;
    return n;
}

// True when some month differs from the missing marker; decides whether a series is packed into
// the JSON at all.
bool has_value(const float* v, int32_t nmon) {
    return std::any_of(v, v + nmon, [](float x) { return x != runfiles::kMissing; });
}

// Per-cell figures shared by the header, map and JSON, so all three agree on a cell's missing
// share, outliers and correlation.
struct CellView {
    float miss;
    int32_t outliers;
    // Set only when the fit has an r that is not NaN; an absent r and a NaN r both mean no fit.
    std::optional<float> r;
    // Null for cells past the end of fits, as after the gap filling stopped early.
    const CellFit* fit;
};

// fits may be shorter than the cell list; cells beyond it take gross_outliers for their outlier
// count and get no r.
CellView view(const ReportData& data, int32_t c) {
    const runfiles::RunData& run = data.run;
    const CellFit* fit = c < static_cast<int32_t>(data.fits.size()) ? &data.fits[c] : nullptr;
    CellView v{missing_fraction(run.series(c), run.nmon()),
               fit ? fit->outliers : gross_outliers(run.series(c), run.nmon()), std::nullopt, fit};
    if (fit && fit->r && !std::isnan(*fit->r)) v.r = fit->r;
    return v;
}

// Label of class k among breaks.size() + 1 classes: class 0 lies below the first break, the last
// runs from the final break up, and class k in between spans breaks k-1 to k. With percent set,
// fractions show as whole percentages, so break 0.05 reads 5 %.
std::string legend_label(std::span<const float> breaks, int32_t k, bool percent) {
    auto shown = [&](float x) { return percent ? format("%.0f %%", 100.0f * x) : format("%.2f", x); };
    if (k == 0) return "below " + shown(breaks[0]);
    if (k == static_cast<int32_t>(breaks.size())) return shown(breaks[k - 1]) + " and above";
    return shown(breaks[k - 1]) + " to " + shown(breaks[k]);
}

// Heading, an optional stopped warning, then the run table with its rows in fixed order; the Box
// row is left out when no cell was kept.
std::string render_header(const ReportData& data, const std::string& program) {
    const runfiles::RunData& run = data.run;
    std::string h = "<h1>PDSI run report</h1>\n";
    if (data.stopped_early) {
        // Fits run one per cell up to where the filling stopped, so fits.size() is the index of
        // the first cell without one. With one fit the warning names cell 2 and shows cells 1 to
        // 1. This needs fits to be shorter than the cell list.
        const int32_t stop = static_cast<int32_t>(data.fits.size());
        const runfiles::Cell& cell = run.cells[stop];
        h += "<p class=\"warning\" id=\"stopped\">The gap filling stopped at cell " + std::to_string(stop + 1) + " (" +
             html_escape(place(cell.lat, cell.lon)) + "): it has no neighbour within 5.0 degrees. Estimates and fit figures are shown for cells 1 to " +
             std::to_string(stop) + " only.</p>\n";
    }
    // Each bound starts past its far end so the first cell sets it; with no cells, worst stays 0
    // and the bounds are not shown.
    float south = 90, north = -90, west = 180, east = -180, worst = 0;
    int32_t filled = 0;
    for (int32_t c = 0; c < run.ncells(); ++c) {
        south = std::min(south, run.cells[c].lat), north = std::max(north, run.cells[c].lat);
        west = std::min(west, run.cells[c].lon), east = std::max(east, run.cells[c].lon);
        const CellView v = view(data, c);
        worst = std::max(worst, v.miss);
        // A cell counts as filled only when its fit has a usable r.
        filled += v.r.has_value();
    }
    auto row = [&](const char* name, const std::string& html) {
        h += std::string("<tr><td>") + name + "</td><td>" + html + "</td></tr>\n";
    };
    h += "<table id=\"run\">\n";
    row("Span", run.ncells() ? format("%d to %d (%d months)", run.iyr1, run.iyr2, run.nmon()) : "none: no cell kept");
    if (run.ncells())
        row("Box", html_escape(format("cell mid-points %.2f to %.2f latitude, %.2f to %.2f longitude", south, north,
                                      west, east)));
    row("Fraction of missing months",
        run.ncells() ? format("not recorded in the files; the cells kept miss up to %.1f %% of their months", 100.0f * worst)
                     : std::string("not recorded in the files"));
    if (run.filled())
        row("Calibration period", data.calibration ? format("%d to %d (found from the calibration means of the report)",
                                                            data.calibration->first, data.calibration->second)
                                                   : std::string("not known: the report's figures do not tell it"));
    else
        row("Calibration period", "none: the gaps were not filled");
    // The filled count is shown only for filled runs.
    row("Cells", format("%d in the files", run.ncells()) + (run.filled() ? format(", %d filled", filled) : ""));
    row("Program", html_escape(program));
    std::string files;
    // File names are joined by commas, each escaped on its own.
    for (const std::string& f : data.files) files += (files.empty() ? "" : ", ") + html_escape(f);
    row("Made from", files);
    std::string cite;
    // Each citation line ends in a break; the row is skipped when there are no lines.
    for (const std::string& line : run.citation) cite += html_escape(line) + "<br>";
    if (!cite.empty()) row("Data set", cite);
    return h + "</table>";
}

// Draws each cell as a unit square on the 144 by 72 grid of 2.5 degree cells and frames the view
// around the kept cells, with degree labels in a margin.
std::string render_map(const ReportData& data, std::span<const float> breaks) {
    const runfiles::RunData& run = data.run;
    int32_t x0 = 144, y0 = 72, x1 = 0, y1 = 0;
    std::string cells;
    for (int32_t c = 0; c < run.ncells(); ++c) {
        const runfiles::Cell& cell = run.cells[c];
        const CellRect r = cell_rect(cell.lat, cell.lon);
        // Bounding box in grid units; x1 and y1 are one past the last cell.
        x0 = std::min(x0, r.x), y0 = std::min(y0, r.y), x1 = std::max(x1, r.x + 1), y1 = std::max(y1, r.y + 1);
        const CellView v = view(data, c);
        // Filled runs are coloured by correlation and others by missing share; colour_class gives
        // -1 when there is no value.
        const int32_t k = colour_class(run.filled() ? v.r : std::optional<float>(v.miss), breaks);
        // An unfilled cell missing every month is drawn grey rather than in the top missing class.
        const bool none = !run.filled() && v.miss >= 1.0f;
        std::string title = format("Cell %d: ", c + 1) + place(cell.lat, cell.lon) +
                            format("; missing %.1f %%; outliers %d", 100.0f * v.miss, v.outliers);
        if (run.filled()) title += v.r ? format("; r %.3f", *v.r) : std::string("; no fit");
        // Class m is the grey no-value class; the title element is the browser tooltip.
        cells += format("<rect class=\"cell c%s\" id=\"cell-%d\" data-n=\"%d\" x=\"%d\" y=\"%d\" width=\"1\" height=\"1\">",
                        k < 0 || none ? "m" : std::to_string(k).c_str(), c + 1, c + 1, r.x, r.y) +
                 "<title>" + html_escape(title) + "</title></rect>\n";
    }
    // With no cell the view covers the whole grid: span 144 gives pad 14 and a viewBox of -4 0 149
    // 75.
    if (run.ncells() == 0) x0 = 0, y0 = 0, x1 = 144, y1 = 72;
    // Zoom to the cells with a margin; the labels sit in it.
    const int32_t span = std::max(x1 - x0, y1 - y0);
    const int32_t step = span <= 24 ? 4 : 12;  // 10 or 30 degrees
    // The margin is a tenth of the span and never less than 2 cells, so 27 columns give 2 and 30
    // give 3.
    const int32_t pad = std::max(2, span / 10);
    // Four extra units to the left hold the latitude labels, and vw adds those four plus one on
    // the right. vh adds three below for the longitude labels. Clamping to 0 and to 144 or 72
    // stops the view at the grid's edges.
    const int32_t vx = std::max(0, x0 - pad) - 4, vy = std::max(0, y0 - pad);
    // Worked example: cells at longitudes -178.75 and -113.75 on latitude 1.25 give x0 0, x1 27,
    // y0 35 and y1 36. That makes span 27 and pad 2, so the viewBox is -4 33 34 8.
    const int32_t vw = std::min(144, x1 + pad) - std::max(0, x0 - pad) + 5, vh = std::min(72, y1 + pad) - vy + 3;
    // Label size follows the view, so the text keeps its size relative to the zoom.
    const float font = static_cast<float>(std::max(vw, vh)) / 45.0f;
    std::string svg = format("<svg class=\"map\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"%d %d %d %d\">\n", vx, vy, vw, vh);
    svg += format("<style>svg.map text{font-size:%.2fpx}</style>\n", font);
    std::string labels;
    // Longitude labels every step, kept only inside the view; x converts at 2.5 degrees a unit, so
    // x 4 is 170°W and x 72 is the meridian.
    for (int32_t x = 0; x <= 144; x += step) {
        if (x < vx + 4 || x > vx + vw) continue;
        const int32_t lon = -180 + x * 5 / 2;
        labels += format("<text x=\"%d\" y=\"%.2f\" text-anchor=\"middle\">%d\u00B0%s</text>\n", x,
                         static_cast<float>(vy + vh) - 0.6f, std::abs(lon), lon < 0 ? "W" : lon > 0 ? "E" : "");
    }
    for (int32_t y = 0; y <= 72; y += step) {
        // Latitude labels skip the bottom three units, which hold the longitude labels.
        if (y < vy || y > vy + vh - 3) continue;
        const int32_t lat = 90 - y * 5 / 2;
        // Right-aligned just left of the grid area; the drop of font/3 centres the text on its
        // grid line.
        labels += format("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"end\">%d\u00B0%s</text>\n",
                         static_cast<float>(vx + 4) - 0.4f, static_cast<float>(y) + font / 3, std::abs(lat),
                         lat < 0 ? "S" : lat > 0 ? "N" : "");
    }
    // A nested SVG in grid coordinates, so cells and grid lines use plain grid units while the
    // outer viewBox does the zooming.
    svg += "<svg x=\"0\" y=\"0\" width=\"144\" height=\"72\" viewBox=\"0 0 144 72\">\n"
           "<rect class=\"frame\" x=\"0\" y=\"0\" width=\"144\" height=\"72\"/>\n";
    // Grid lines span the whole grid at the label step; the outer view crops them.
    for (int32_t x = 0; x <= 144; x += step) svg += format("<line class=\"grid\" x1=\"%d\" y1=\"0\" x2=\"%d\" y2=\"72\"/>", x, x);
    for (int32_t y = 0; y <= 72; y += step) svg += format("<line class=\"grid\" x1=\"0\" y1=\"%d\" x2=\"144\" y2=\"%d\"/>", y, y);
    // The labels after the map, so its frame does not cover them.
    svg += "\n" + cells + "</svg>\n" + labels + "</svg>";
    return svg;
}

// One item per colour class plus one for grey. Unfilled runs drop the top class, because a cell
// missing every month is drawn grey instead.
std::string render_legend(bool filled, std::span<const float> breaks) {
    std::string html = "<ul class=\"legend\">";
    for (int32_t k = 0; k <= static_cast<int32_t>(breaks.size()); ++k) {
        if (!filled && k == static_cast<int32_t>(breaks.size())) break;  // "all missing" is the grey class
        html += format("<li><span class=\"c%d\"></span>", k) + html_escape(legend_label(breaks, k, !filled)) + "</li>";
    }
    html += std::string("<li><span class=\"cm\"></span>") + (filled ? "no fit" : "all missing") + "</li></ul>";
    return html;
}

// The JSON read by the page script: run span, the calibration band in UTC milliseconds, and one
// object per cell. Fit fields appear only for cells with a fit, obs only when some month has a
// value, and est only when the cell has a fit and some estimate.
std::string render_data(const ReportData& data) {
    const runfiles::RunData& run = data.run;
    std::string json = format("{\"iyr1\":%d,\"nmon\":%d,\"filled\":%s,\"cal\":", run.iyr1, run.nmon(),
                              run.filled() ? "true" : "false");
    if (data.calibration)
        json += format("[%lld,%lld]", static_cast<long long>(month_ms(data.calibration->first, 1)),
                       static_cast<long long>(month_ms(data.calibration->second + 1, 1)));
    else
        json += "null";
    json += ",\"cells\":[";
    for (int32_t c = 0; c < run.ncells(); ++c) {
        const CellView v = view(data, c);
        json += format("%s{\"n\":%d,\"lat\":%.2f,\"lon\":%.2f,\"miss\":%.4f,\"out\":%d", c ? ",\n" : "\n", c + 1,
                       run.cells[c].lat, run.cells[c].lon, v.miss, v.outliers);
        if (v.fit) {
            json += ",\"pcs\":[";
            for (size_t p = 0; p < v.fit->components.size(); ++p) json += (p ? "," : "") + std::to_string(v.fit->components[p]);
            json += "]";
            auto number = [](const std::optional<float>& x) {
                // An absent figure and a NaN both become null, so the output stays valid JSON.
                return x && !std::isnan(*x) ? format("%.3f", *x) : std::string("null");
            };
            json += ",\"r\":" + number(v.fit->r) + ",\"b\":" + number(v.fit->slope) + ",\"a\":" + number(v.fit->intercept);
            // The note is quoted and escaped by json_string.
            if (!v.fit->note.empty()) json += ",\"note\":" + json_string(v.fit->note);
        }
        if (has_value(run.series(c), run.nmon())) json += ",\"obs\":\"" + pack_series(run.series(c), run.nmon()) + "\"";
        if (v.fit && has_value(run.estimate(c), run.nmon()))
            json += ",\"est\":\"" + pack_series(run.estimate(c), run.nmon()) + "\"";
        json += "}";
    }
    return json + "]}";
}

// The template with each {{NAME}} replaced; the inserted text is not scanned.
std::string fill_template(std::string_view page, const std::vector<std::pair<std::string_view, std::string_view>>& slots) {
    std::string out;
    size_t at = 0;
    while (true) {
        // Each pass copies the text up to the next {{ and then the text of every slot whose name
        // matches. A name with no slot is dropped, and a name listed twice is inserted twice.
        const size_t open = page.find("{{", at);
        if (open == std::string_view::npos) break;
        const size_t close = page.find("}}", open);
        const std::string_view name = page.substr(open + 2, close - open - 2);
        out.append(page.substr(at, open - at));
        for (const auto& [slot, text] : slots)
            if (slot == name) out.append(text);
        at = close + 2;
    }
    // The tail after the last placeholder.
    out.append(page.substr(at));
    return out;
}

}  // namespace

// Encodes each month as three base-64 digits. A present, non-NaN value becomes its hundredths,
// clamped to plus or minus 131071, plus kOffset; a missing or NaN month stays code 0, written 000.
// Example: 1.25 is 125 hundredths, code 131197, digits 32, 1 and 61, written W1z. A value of 0
// gives W00, and 2000 clamps to code 262143.
std::string pack_series(const float* values, int32_t nmon) {
    std::string out(3 * static_cast<size_t>(nmon), '0');
    for (int32_t k = 0; k < nmon; ++k) {
        int32_t code = 0;
        if (values[k] != runfiles::kMissing && !std::isnan(values[k])) {
            // Rounded in double to the nearest hundredth, halves away from zero.
            const long hundredths = std::lround(static_cast<double>(values[k]) * 100.0);
            code = static_cast<int32_t>(std::clamp<long>(hundredths, 1 - kOffset, kOffset - 1)) + kOffset;
        }
        // High six bits first, so the script reads the digits back as code = d0·4096 + d1·64 + d2.
        out[3 * k] = kAlphabet[code >> 12];
        out[3 * k + 1] = kAlphabet[(code >> 6) & 63];
        out[3 * k + 2] = kAlphabet[code & 63];
    }
    return out;
}

std::string render_page(const ReportData& data, const std::string& program) {
    const bool filled = data.run.filled();
    // Filled runs use kFitBreaks for correlation and unfilled runs use kMissingBreaks for missing
    // share; the map and the legend get the same breaks, so their classes match.
    const std::span<const float> breaks = filled ? std::span<const float>(kFitBreaks) : std::span<const float>(kMissingBreaks);
    const std::string header = render_header(data, program), map = render_map(data, breaks),
                      legend = render_legend(filled, breaks), json = render_data(data);
    const std::string title = filled ? "Correlation of the estimate with the calibration months"
                                     : "Fraction of missing months";
    return fill_template(assets::kPageHtml, {{"DYGRAPH_CSS", assets::kDygraphCss},
                                             {"PAGE_CSS", assets::kPageCss},
                                             {"HEADER", header},
                                             {"MAP_TITLE", title},
                                             {"MAP", map},
                                             {"LEGEND", legend},
                                             {"DATA", json},
                                             {"DYGRAPH_JS", assets::kDygraphJs},
                                             {"PAGE_JS", assets::kPageJs}});
}

// Renders the page from the run directory's report data and replaces kPageName there; returns the
// number of bytes written. Write failures throw RunFileError.
uintmax_t write_page(const fs::path& dir, const std::string& program) {
    const std::string page = render_page(read_report_data(dir), program);
    // The page is written next to its target under a .tmp name and then renamed, so the target is
    // replaced only by a fully written file.
    const fs::path target = dir / kPageName, temp = dir / (std::string(kPageName) + ".tmp");
    std::FILE* out = std::fopen(temp.c_str(), "wb");
    if (!out) throw runfiles::RunFileError(temp.string() + ": cannot be created");
    const bool written = std::fwrite(page.data(), 1, page.size(), out) == page.size();
    // fclose is checked too, since buffered data may fail to reach the file only when it is
    // closed.
    const bool closed = std::fclose(out) == 0;
    std::error_code ec;
    if (!written || !closed) {
        // The partial temp file is removed; a failure of that removal is absorbed by ec.
        fs::remove(temp, ec);
        throw runfiles::RunFileError(temp.string() + ": cannot be written (disk full?)");
    }
    // Replaces an existing page; on failure the temp file is removed and the system's error text
    // is reported.
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        throw runfiles::RunFileError(target.string() + ": cannot be put in place: " + ec.message());
    }
    return page.size();
}

}  // namespace report
