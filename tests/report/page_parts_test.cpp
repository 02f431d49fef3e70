// The page's pure parts: where a cell goes on the map, its labels and
// colour class, the calibration years, the escaping of file text, the time
// axis and the packed series.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/escape.h"
#include "report/map_geometry.h"
#include "report/page.h"

namespace {

// The expected squares fit x = (lon + 180) / 2.5 and y = (90 - lat) / 2.5, truncated: 178.75 gives
// 143.5, so column 143, and latitude 31.25 gives 23.5, so row 23.
TEST(ReportMap, CellSquareInGridUnits) {
    struct Row { const char* name; float lat, lon; int32_t x, y; };
    const Row rows[] = {
        {"west edge at -180", 31.25f, -178.75f, 0, 23},
        {"last column ends at 180", 31.25f, 178.75f, 143, 23},
        {"north-most row", 76.25f, 1.25f, 72, 5},
        {"south-most row", -58.75f, -1.25f, 71, 59},
        {"latitude 0 edge below 1.25", 1.25f, -98.75f, 32, 35},
    };
    for (const Row& r : rows) {
        const report::CellRect rect = report::cell_rect(r.lat, r.lon);
        EXPECT_EQ(rect.x, r.x) << r.name;
        EXPECT_EQ(rect.y, r.y) << r.name;
    }
}

// A month to set: the cell's index, the month index 0 to 11, and its value.
struct Month { size_t cell, k; float value; };

// A run of one year whose cells hold 0 every month but `months`; filled,
// its estimates are its values and it was calibrated on its year.
report::ReportData run_of(const std::vector<std::pair<float, float>>& cells, const std::vector<Month>& months = {},
                          bool filled = false) {
    // No fits are added, so view() uses gross_outliers for every cell and no cell has an r until a
    // test sets fits.
    report::ReportData data;
    data.run.iyr1 = data.run.iyr2 = 1901;
    for (const auto& [lat, lon] : cells) data.run.cells.push_back({lat, lon, ""});
    data.run.values.assign(12 * cells.size(), 0.0f);
    for (const Month& m : months) data.run.values[12 * m.cell + m.k] = m.value;
    if (filled) data.run.estimates = data.run.values, data.calibration = std::pair{1901, 1901};
    return data;
}

// Each row renders a whole page and looks for every text in shown and for none in hidden. Labels
// are told apart by their anchor: middle for longitudes, end for latitudes.
TEST(ReportPage, LabelsAndFiguresAtTheirLimits) {
    const std::string lon = "text-anchor=\"middle\">", lat = "text-anchor=\"end\">", deg = "\u00B0";
    struct Row {
        const char* name;
        std::vector<std::pair<float, float>> cells;
        std::vector<std::string> shown;
        std::vector<Month> months = {};
        bool filled = false;
        std::vector<report::CellFit> fits = {};
        std::vector<std::string> hidden = {};
    };
    // The viewBox rows trace render_map. The north-east corner cell sits at x 143, y 0, with span
    // 1 and pad 2, which gives vx 141 - 4 = 137 and width 3 + 5 = 8. At 62.5 degrees, x1 is 25, so
    // span 25 is above 24: labels come every 30 degrees and 170°W is hidden. At 60 degrees the
    // span is 24 and labels come every 10.
    const Row rows[] = {
        {"meridian and equator, 10 degrees on the upper edges", {{-3.75f, 1.25f}},
         {lon + "0" + deg + "<", lat + "0" + deg + "<", lon + "10" + deg + "E<", lat + "10" + deg + "S<",
          "class=\"cell c0\" id=\"cell-1\""}},
        {"the north-east corner: the view ends at the grid's edges", {{88.75f, 178.75f}}, {"viewBox=\"137 0 8 6\""}},
        {"labels only inside the view", {{78.75f, -161.25f}}, {lon + "160" + deg + "W<", lat + "80" + deg + "N<"},
         {}, false, {}, {lon + "170" + deg + "W<", lat + "70" + deg + "N<"}},
        {"meridian and equator on the lower edges", {{-6.25f, 6.25f}}, {lon + "0" + deg + "<", lat + "0" + deg + "<"}},
        {"the grid's corners", {{-58.75f, -178.75f}, {-58.75f, 178.75f}},
         {lon + "180" + deg + "W<", lon + "180" + deg + "E<", lat + "90" + deg + "S<",
          "x1=\"144\" y1=\"0\" x2=\"144\" y2=\"72\"", "x1=\"0\" y1=\"72\" x2=\"144\" y2=\"72\""}},
        {"no cell: the whole world, labels every 30", {},
         {"viewBox=\"-4 0 149 75\"", lon + "180" + deg + "W<", lon + "180" + deg + "E<", lat + "90" + deg + "N<",
          lat + "90" + deg + "S<"}},
        {"62.5 degrees wide: labels every 30", {{1.25f, -178.75f}, {1.25f, -118.75f}}, {lon + "150" + deg + "W<"},
         {}, false, {}, {lon + "170" + deg + "W<"}},
        {"27 columns wide: a margin of 2", {{1.25f, -178.75f}, {1.25f, -113.75f}}, {"viewBox=\"-4 33 34 8\""}},
        {"30 columns wide: a margin of 3", {{1.25f, -178.75f}, {1.25f, -106.25f}}, {"viewBox=\"-4 32 38 10\""}},
        {"60 degrees wide: labels every 10", {{1.25f, -178.75f}, {1.25f, -121.25f}}, {lon + "170" + deg + "W<"}},
        {"a cell's own outliers, 10 the least, and its gaps", {{1.25f, 1.25f}, {1.25f, 3.75f}},
         {"\"n\":1,\"lat\":1.25,\"lon\":1.25,\"miss\":0.1667,\"out\":1,\"obs\""},
         {{0, 0, 10.0f}, {0, 1, runfiles::kMissing}, {0, 2, runfiles::kMissing}, {1, 0, 12.0f}}},
        {"a cell without a value is grey", {{1.25f, 1.25f}}, {"class=\"cell cm\" id=\"cell-1\"", "<title>Cell 1: "},
         [] {
             // Every month is missing, so the unfilled cell is grey rather than in the top missing
             // class.
             std::vector<Month> gaps;
             for (size_t k = 0; k < 12; ++k) gaps.push_back({0, k, runfiles::kMissing});
             return gaps;
         }()},
        {"the legend of missing months", {{1.25f, 1.25f}},
         {"c0\"></span>below 5 %<", "c1\"></span>5 % to 10 %<", "c5\"></span>75 % to 100 %<", "cm\"></span>all missing<",
          "<h2>Fraction of missing months</h2>"}},
        {"the legend of fits, the calibration band to the year's end", {{1.25f, 1.25f}},
         {"c0\"></span>below 0.50<", "c1\"></span>0.50 to 0.60<", "c6\"></span>0.95 and above<", "cm\"></span>no fit<",
          "\"cal\":[-2177452800000,-2145916800000]"},
         {}, true},
        {"a fit whose r is not a number is no fit", {{1.25f, 1.25f}},
         {"class=\"cell cm\" id=\"cell-1\"", "; no fit</title>", "1 in the files, 0 filled", "\"r\":null"},
         {}, true, {{.r = std::nanf("")}}},
    };
    // In the outlier row, cell 1 holds 10.0, counted because the bound is inclusive, and two gaps,
    // so miss is 2/12 = 0.1667. The NaN row shows that a fit without a usable r counts as no fit
    // in the map, the header and the JSON.
    for (const Row& r : rows) {
        report::ReportData data = run_of(r.cells, r.months, r.filled);
        data.fits = r.fits;
        const std::string page = report::render_page(data, "pdsi");
        for (const std::string& text : r.shown) EXPECT_NE(page.find(text), std::string::npos) << r.name << ": " << text;
        for (const std::string& text : r.hidden) EXPECT_EQ(page.find(text), std::string::npos) << r.name << ": " << text;
    }
}

// The page's heading and run table, whole, for each kind of run.
TEST(ReportPage, RunTableOfEachKindOfRun) {
    struct Row {
        const char* name;
        report::ReportData data;
        std::string table;
    };
    // One missing month out of 12 in cell 2 gives the 8.3 % in the table.
    report::ReportData north_east = run_of({{31.25f, 1.25f}, {33.75f, 3.75f}}, {{1, 0, runfiles::kMissing}});
    north_east.files = {"a&b.tsf", "c.xy"};
    north_east.run.citation = {"one <line>", "two"};
    // Filled, with only fits[0] given an r, so one cell counts as filled; the reset calibration
    // gives the not-known row.
    report::ReportData south_west = run_of({{-31.25f, -1.25f}, {-33.75f, -3.75f}}, {}, true);
    south_west.calibration.reset();
    south_west.fits.resize(2);
    south_west.fits[0].r = 0.9f;
    report::ReportData stopped = run_of({{-31.25f, -1.25f}, {-33.75f, -3.75f}}, {}, true);
    // One fit for two cells, so the warning names cell 2; that fit has no r, so 0 cells count as
    // filled.
    stopped.stopped_early = true;
    stopped.fits.resize(1);
    const std::string head = "<h1>PDSI run report</h1>\n";
    const Row rows[] = {
        {"unfilled, north and east of 0", north_east,
         head + "<table id=\"run\">\n<tr><td>Span</td><td>1901 to 1901 (12 months)</td></tr>\n"
                "<tr><td>Box</td><td>cell mid-points 31.25 to 33.75 latitude, 1.25 to 3.75 longitude</td></tr>\n"
                "<tr><td>Fraction of missing months</td><td>not recorded in the files; the cells kept miss up to 8.3 % "
                "of their months</td></tr>\n"
                "<tr><td>Calibration period</td><td>none: the gaps were not filled</td></tr>\n"
                "<tr><td>Cells</td><td>2 in the files</td></tr>\n<tr><td>Program</td><td>pdsi</td></tr>\n"
                "<tr><td>Made from</td><td>a&amp;b.tsf, c.xy</td></tr>\n"
                "<tr><td>Data set</td><td>one &lt;line&gt;<br>two<br></td></tr>\n</table>"},
        {"filled, south and west of 0, the calibration unknown", south_west,
         head + "<table id=\"run\">\n<tr><td>Span</td><td>1901 to 1901 (12 months)</td></tr>\n"
                "<tr><td>Box</td><td>cell mid-points -33.75 to -31.25 latitude, -3.75 to -1.25 longitude</td></tr>\n"
                "<tr><td>Fraction of missing months</td><td>not recorded in the files; the cells kept miss up to 0.0 % "
                "of their months</td></tr>\n"
                "<tr><td>Calibration period</td><td>not known: the report's figures do not tell it</td></tr>\n"
                "<tr><td>Cells</td><td>2 in the files, 1 filled</td></tr>\n<tr><td>Program</td><td>pdsi</td></tr>\n"
                "<tr><td>Made from</td><td></td></tr>\n</table>"},
        {"stopped at its second cell", stopped,
         head + "<p class=\"warning\" id=\"stopped\">The gap filling stopped at cell 2 (33.75\u00B0S 3.75\u00B0W): "
                "it has no neighbour within 5.0 degrees. Estimates and fit figures are shown for cells 1 to 1 only.</p>\n"
                "<table id=\"run\">\n<tr><td>Span</td><td>1901 to 1901 (12 months)</td></tr>\n"
                "<tr><td>Box</td><td>cell mid-points -33.75 to -31.25 latitude, -3.75 to -1.25 longitude</td></tr>\n"
                "<tr><td>Fraction of missing months</td><td>not recorded in the files; the cells kept miss up to 0.0 % "
                "of their months</td></tr>\n"
                "<tr><td>Calibration period</td><td>1901 to 1901 (found from the calibration means of the report)</td></tr>\n"
                "<tr><td>Cells</td><td>2 in the files, 0 filled</td></tr>\n<tr><td>Program</td><td>pdsi</td></tr>\n"
                "<tr><td>Made from</td><td></td></tr>\n</table>"},
        {"no cell kept", run_of({}),
         head + "<table id=\"run\">\n<tr><td>Span</td><td>none: no cell kept</td></tr>\n"
                "<tr><td>Fraction of missing months</td><td>not recorded in the files</td></tr>\n"
                "<tr><td>Calibration period</td><td>none: the gaps were not filled</td></tr>\n"
                "<tr><td>Cells</td><td>0 in the files</td></tr>\n<tr><td>Program</td><td>pdsi</td></tr>\n"
                "<tr><td>Made from</td><td></td></tr>\n</table>"},
    };
    for (const Row& r : rows) {
        const std::string page = report::render_page(r.data, "pdsi");
        // Compares from the heading through the end of the table; 8 is the length of </table>.
        const size_t from = page.find("<h1>"), to = page.find("</table>", from);
        ASSERT_NE(to, std::string::npos) << r.name;
        EXPECT_EQ(page.substr(from, to + 8 - from), r.table) << r.name;
    }
}

// The data the page's script reads, whole.
TEST(ReportPage, RunDataWhole) {
    // Cell 1 holds 1.25 in February, packed W1z among W00 zeros; cell 2 misses January, packed
    // 000, so its miss is 1/12 = 0.0833.
    report::ReportData filled = run_of({{-1.25f, 1.25f}, {1.25f, 3.75f}}, {{0, 1, 1.25f}, {1, 0, runfiles::kMissing}}, true);
    filled.fits.resize(2);
    filled.fits[0].components = {1, 3};
    // A NaN slope and an unset intercept both print as null.
    filled.fits[0].r = 0.9f, filled.fits[0].slope = std::nanf("");
    filled.fits[1].note = "written as read: <no fit>";
    // Cell 2's estimates are all missing, so it gets no est string even though it has a fit.
    std::fill(filled.run.estimates.begin() + 12, filled.run.estimates.end(), runfiles::kMissing);
    report::ReportData unfilled = run_of({{1.25f, 3.75f}});
    struct Row { const char* name; const report::ReportData& data; const char* json; };
    const Row rows[] = {
        {"filled, two cells", filled,
         "{\"iyr1\":1901,\"nmon\":12,\"filled\":true,\"cal\":[-2177452800000,-2145916800000],\"cells\":[\n"
         "{\"n\":1,\"lat\":-1.25,\"lon\":1.25,\"miss\":0.0000,\"out\":0,\"pcs\":[1,3],\"r\":0.900,\"b\":null,"
         "\"a\":null,\"obs\":\"W00W1zW00W00W00W00W00W00W00W00W00W00\",\"est\":\"W00W1zW00W00W00W00W00W00W00W00W00W00\"},\n"
         "{\"n\":2,\"lat\":1.25,\"lon\":3.75,\"miss\":0.0833,\"out\":0,\"pcs\":[],\"r\":null,\"b\":null,\"a\":null,"
         "\"note\":\"written as read: \\u003Cno fit\\u003E\",\"obs\":\"000W00W00W00W00W00W00W00W00W00W00W00\"}]}"},
        {"unfilled, no calibration", unfilled,
         "{\"iyr1\":1901,\"nmon\":12,\"filled\":false,\"cal\":null,\"cells\":[\n"
         "{\"n\":1,\"lat\":1.25,\"lon\":3.75,\"miss\":0.0000,\"out\":0,\"obs\":\"W00W00W00W00W00W00W00W00W00W00W00W00\"}]}"},
    };
    for (const Row& r : rows) {
        const std::string page = report::render_page(r.data, "pdsi"), open = "id=\"run-data\">";
        // The JSON is the text of the run-data element up to the next </script>.
        const size_t from = page.find(open) + open.size();
        EXPECT_EQ(page.substr(from, page.find("</script>", from) - from), r.json) << r.name;
    }
}

TEST(ReportCalibration, FoundFromTheMeansOfTheReport) {
    // 1901-1903. Cell 1: 0, 0, then 2 every month of 1903. Cell 2 as cell 1
    // but January 1903 is 10, screened as an outlier, and February missing.
    // Cell 3: no value in 1903. Cell 4: 0 throughout, so no span tells.
    report::ReportData data = run_of({{1.25f, 1.25f}, {1.25f, 3.75f}, {1.25f, 6.25f}, {1.25f, 8.75f}});
    runfiles::RunData& run = data.run;
    run.iyr1 = 1901, run.iyr2 = 1903;
    // Four cells of 36 months each, cell c at index 36·c; months 24 to 35 are 1903.
    run.values.assign(4 * 36, 0.0f);
    for (int32_t k = 24; k < 36; ++k) run.values[k] = run.values[36 + k] = 2.0f, run.values[72 + k] = runfiles::kMissing;
    run.values[36 + 24] = 10.0f, run.values[36 + 25] = runfiles::kMissing;
    // Builds a CellFit from the three lists under test, with r 0.9.
    auto fit = [](std::vector<int32_t> gpt, std::vector<float> xmn, std::vector<float> sig) {
        report::CellFit f;
        f.gpt = gpt, f.xmn = xmn, f.sig = sig, f.r = 0.9f;
        return f;
    };
    const report::CellFit last_year = fit({1, 2}, {2.0f, 2.0f}, {0.0f, 0.0f});
    using Span = std::optional<std::pair<int32_t, int32_t>>;
    struct Row { const char* name; std::vector<report::CellFit> fits; Span span; };
    // The whole-span row uses cell 1's figures over all 36 months: mean 24/36 = 0.667, and 0.943
    // is their population standard deviation, sqrt(48/36 - 0.667²). A difference of 0.0011 is
    // accepted but the next float above it is not. Cell 5 lies past the four cells, and fits
    // pointing to different spans give no answer.
    const Row rows[] = {
        {"the last year, its outlier and gap left out", {last_year}, std::pair{1903, 1903}},
        {"the whole span", {fit({1}, {0.667f}, {0.943f})}, std::pair{1901, 1903}},
        {"a cell without a value in the span", {fit({1, 3}, {2.0f, -99.9f}, {0.0f, -99.9f})}, std::pair{1903, 1903}},
        {"a mean off by the tolerance", {fit({1, 4}, {2.0f, 0.0011f}, {0.0f, 0.0f})}, std::pair{1903, 1903}},
        {"a mean off by more", {fit({1, 4}, {2.0f, std::nextafter(0.0011f, 1.0f)}, {0.0f, 0.0f})}, std::nullopt},
        {"a neighbour past the run", {fit({1, 5}, {2.0f, 2.0f}, {0.0f, 0.0f})}, std::nullopt},
        {"cells that disagree", {last_year, fit({1}, {0.667f}, {0.943f})}, std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(report::infer_calibration(run, r.fits), r.span) << r.name;
}

// A value equal to a break falls in the class above it; no value or a NaN gives -1, the grey
// class.
TEST(ReportMap, ColourClassAtEachBreak) {
    const float breaks[] = {0.5f, 0.6f, 0.7f};
    struct Row { const char* name; std::optional<float> value; int32_t k; };
    const Row rows[] = {
        {"below the first break", 0.49f, 0},
        {"exactly on the first break goes above", 0.5f, 1},
        {"between breaks", 0.65f, 2},
        {"exactly on the last break", 0.7f, 3},
        {"negative zero is below", -0.0f, 0},
        {"no value", std::nullopt, -1},
        {"NaN fit is no value", std::nanf(""), -1},
    };
    for (const Row& r : rows) EXPECT_EQ(report::colour_class(r.value, breaks), r.k) << r.name;
}

TEST(ReportText, EscapedForHtmlAndScript) {
    struct Row { const char* name; const char* text; const char* html; const char* json; };
    const Row rows[] = {
        {"script tag", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;",
         "\"\\u003Cscript\\u003Ealert(1)\\u003C/script\\u003E\""},
        {"ampersand and quotes", "a & \"b\" 'c'", "a &amp; &quot;b&quot; &#39;c&#39;", "\"a \\u0026 \\\"b\\\" 'c'\""},
        {"non-ASCII passes whole", "36.25\xC2\xB0N", "36.25\xC2\xB0N", "\"36.25\xC2\xB0N\""},
        {"control characters and backslash", "a\tb\\", "a\tb\\", "\"a\\u0009b\\\\\""},
        {"the last control byte and DEL escaped, blank and tilde not", "\x1f \x7f~", "\x1f \x7f~",
         "\"\\u001F \\u007F~\""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(report::html_escape(r.text), r.html) << r.name;
        EXPECT_EQ(report::json_string(r.text), r.json) << r.name;
    }
}

// Start of the month in UTC milliseconds; negative before 1970.
TEST(ReportTime, MonthStartInUtcMilliseconds) {
    struct Row { const char* name; int32_t year, month; int64_t ms; };
    const Row rows[] = {
        {"epoch", 1970, 1, 0},
        {"January 1901, before the epoch", 1901, 1, -2177452800000},
        {"February 2000", 2000, 2, 949363200000},
        {"December to January", 2010, 12, 1291161600000},
        {"the month after December 2010", 2011, 1, 1293840000000},
        {"first month of the grid", 1850, 1, -3786825600000},
    };
    for (const Row& r : rows) EXPECT_EQ(report::month_ms(r.year, r.month), r.ms) << r.name;
}

// The page's script reads three characters a month: code = hundredths +
// 131072 in base 64, 0 for no value.
int32_t unpack(const std::string& text, size_t k) {
    const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_";
    int32_t code = 0;
    for (size_t i = 0; i < 3; ++i) code = code * 64 + static_cast<int32_t>(alphabet.find(text[3 * k + i]));
    return code == 0 ? INT32_MIN : code - 131072;
}

// -99.9, the missing marker, and NaN pack as no value; -99.99 differs from the marker and keeps
// its -9999 hundredths; plus and minus 2000 clamp to plus and minus 131071.
TEST(ReportData, SeriesPackedAsHundredths) {
    const float values[] = {-99.9f, 0.0f, -1.25f, 12.5f, 0.07f, -99.99f, 999.99f, NAN, 2000.0f, -2000.0f};
    const int32_t expected[] = {INT32_MIN, 0, -125, 1250, 7, -9999, 99999, INT32_MIN, 131071, -131071};
    const std::string packed = report::pack_series(values, 10);
    ASSERT_EQ(packed.size(), 30u);
    for (size_t k = 0; k < 10; ++k) EXPECT_EQ(unpack(packed, k), expected[k]) << "month " << k;
}

}  // namespace
