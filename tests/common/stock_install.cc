// The stock install folder: the plug-in's files as it ships them (written
// here from scratch), with every line the rule set looks for in a plausible
// place, and the files a correct run turns them into. The expected files
// are composed from the fixture's own lines, never from the rules' code.
#include "tests/common/stock_install.h"

#include "run/backup/backup_manifest.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "support/install_layout.h"
#include "tests/common/test_util.h"

namespace {

using Lines = std::vector<std::string>;

// The client's blocks of the checker class file, as a run must leave them:
// the check description (English and Japanese) and the child check list.
const char* const kEnglishDescription[] = {
    "Checks' Description:",
    "",
    "    Tarvik Data Quality Standards comprise from",
    "      15 criteria, selected based on JAMA PDQ guidelines, and",
    "      3 NX tolerance check criteria.",
    "",
    "    Followings are the description of 18 check criteria.",
    "    A model that does not meet all of 1-14 criteria is judged to be \"Failed\" by Check-mate.",
    "    When a model meets all of 1-14 criteria, even if it does not meet 15 \"Embedded Faces\" "
    "criteria and tolerance check criteria,",
    "      it is judged to be \"Passed with Warning\".",
    "",
    "    -------------------------------------------------",
    "    15 PDQ check criteria",
    "    -------------------------------------------------",
    "    1 Tiny Curve or Segment (Curve)",
    "        ...Detect curves and edges that are shorter than 0.01 mm.",
    "    2 Narrow Face",
    "        ...Detect faces with a maximum width of less than 0.01mm in the transverse (narrower) "
    "direction.",
    "    3 Over-Used Edge",
    "        ...Detect individual edges shared by three or more faces.",
    "    4 Inconsistent Edge In Loop",
    "        ...Detect inconsistency between the parametric direction of an edge in an edge loop "
    "and the loop direction.",
    "    5 Large Edge Face Gap",
    "        ...Detect gaps exceeding 0.01 mm between trim edges on a trim surface and the "
    "underlying surface.",
    "    6 Large Face Gap",
    "        ...Detect gaps exceeding 0.01 mm along seams shared by adjacent faces.",
    "    7 Large Curve Gap",
    "        ...Detect gaps exceeding 0.01 mm between endpoints shared by adjacent curves.",
    "    8 Self-Intersecting Loop",
    "        ...Detect instances where edges in a loop intersect. Does not check acute angles "
    "formed by adjacent edges.",
    "    9 Self-Intersecting Surface",
    "        ...Detect instances where a curved surface intersects itself within 0.01 mm.",
    "    10 Non-Tangent Segments",
    "        ...Detect non-tangent edges that form angles exceeding 3deg between adjacent segments "
    "in edges.",
    "    11 Non-Tangent Patches",
    "        ...Detect non-tangent surfaces that form angles exceeding 3deg between adjacent "
    "patches in surfaces.",
    "    12 Tiny Curve or Segment (Segment)",
    "        ...Detect edge segments shorter than 0.005 mm.",
    "    13 Narrow Surface or Patch (Patch)",
    "        ...Detect surface patches with sides of width less than 0.005 mm in the transverse "
    "(narrower) direction.",
    "    14 Self-Intersecting Curve",
    "        ...Detect instances where a curve intersects itself within 0.01 mm.",
    "    15 Embedded Faces",
    "        ...Detect overlapping of two faces where one face partially overlaps the other (by "
    "less than 0.01 mm) or is completely embedded.",
    "           When n faces overlap, problems are detected under these conditions: "
    "nC2=n!/(n-2)!2! instances.",
    "",
    "    -------------------------------------------------",
    "    3 tolerance check criteria (Warning criteria)",
    "    -------------------------------------------------",
    "    1 Feature Tolerance",
    "        ...Detect a setting for feature tolerances in the part other than 0.01 mm.",
    "    2 Edge Tolerance",
    "        ...Detect tolerances of edges in the part other than 0.01 mm.",
    "    3 Default Tolerance",
    "        ...Detect modeling settings with distance tolerances other than 0.01 mm.",
    "",
    "    This file is not allowed to be modified by the end user.",
    "#-",
};

// Parallel to the English block: headline, 15 criteria, 3 tolerance checks and the closing "#-".
// One array element is one line of the file; where adjacent literals stand without a comma they
// form a single line, and a comma put between them would split it in the expected file.
const char* const kJapaneseDescription[] = {
    "Checks' Description:",
    "",
    "    Tarvikデータ品質基準とは、",
    "      JAMA-PDQガイドラインをベースに抽出された PDQチェック15項目、及び",
    "      トレランスチェック3項目",
    "    から成り立っています。",
    "",
    "    各チェック項目の仕様は以下の通りとなります。",
    "    "
    "1～14の項目のいずれかの基準が満たされない場合、Check-mateの診断結果は「不合格」となります。",
    "    "
    "15「重複フェース」及びトレランスチェック3項目の基準が満たされない場合でも「警告付きで合格」と"
    "なります。",
    "",
    "    -------------------------------------------------",
    "    PDQ15項目",
    "    -------------------------------------------------",
    "    1 微小曲線/セグメント（曲線）",
    "        ...0.01mmより短いカーブ及びエッジを検出します。",
    "    2 全体的に狭いフェース",
    "        ...フェースの中で狭い方向に関する最大幅が0.01mmより小さいフェースを検出します。",
    "    3 過度な共有エッジ",
    "        ...フェースに3回以上使われているエッジを検出します。",
    "    4 エッジループの向き",
    "        "
    "...エッジループを構成するエッジの向きとエッジループの向きが一致しない場合を検出します。",
    "    5 エッジとベース曲面の隙間",
    "        ...フェースを構成するエッジとベース曲面とが0.01mmより離れている場合を検出します。",
    "    6 フェース間の隙間",
    "        "
    "...隣接するフェースの共有すべきエッジ間が、縫合はされているが実際には0."
    "01mmより離れている場合を検出します。",
    "    7 曲線間の隙間",
    "        ...隣接する曲線(エッジ)の共有すべき端点間が0.01mmより離れている場合を検出します。",
    "    8 エッジループの自己干渉",
    "        ...エッジループが自己干渉している場合（異なる2点間が0.01mm以内）を検出します。",
    "    9 曲面の自己干渉",
    "        ...1つの曲面が自己干渉している場合（異なる2点が0.01mm以内）を検出します。",
    "    10 セグメント間の折れ",
    "        "
    "..."
    "カーブ及びエッジを構成する隣接セグメント間が折れていて角度が3度より大きい場合を検出します。",
    "    11 サーフェスパッチ間の折れ",
    "        ...曲面を構成する隣接パッチ間が折れていて角度が3度より大きい場合を検出します。",
    "    12 微小曲線/セグメント（セグメント）",
    "        "
    "...カーブ及びエッジを構成しているセグメントの長さが0."
    "005mmより短いカーブ及びエッジを検出します。",
    "    13 狭い曲面/サーフェスパッチ（パッチ）",
    "        ...曲面を構成するパッチの中で一方向の幅が0.005mmより小さい場合を検出します。",
    "    14 曲線の自己干渉",
    "        "
    "...1つのカーブ及びエッジが自己干渉している場合（異なる2点間が0.01mm以内）を検出します。",
    "    15 重複フェース",
    "        "
    "...2枚のフェースが0."
    "01mm以内で一致、もしくは包含している場合を検出します。N枚フェースが重なっている場合にはnC2=n!/"
    "(n-2)!2!個の問題が検出されます。",
    "",
    "    -------------------------------------------------",
    "    トレランスチェック3項目",
    "    -------------------------------------------------",
    "    1 フィーチャートレランス",
    "        "
    "...パート内の各フィーチャーのトレランス設定のうち、0."
    "01mm以外のものが存在する場合、警告扱い（警告付きで合格）となる。",
    "    2 エッジトレランス",
    "        "
    "...パート内の各エッジのうち、0."
    "01mm以外トレランスを持つものが存在する場合、警告扱い（警告付きで合格）となる。",
    "    3 デフォルトモデリングトレランス",
    "        "
    "...モデリング設定の「距離交差」の値が0.01mm以外の場合、警告扱い（警告付きで合格）となる。",
    "",
    "    This file is not allowed to be modified by the end user.",
    "#-",
};

// Child n of %Cnut1 to %Cnut15 reads its results from position 61-2n of prolistlist and its
// messages from 62-2n: %Cnut1 takes 59 and 60, %Cnut15 takes 31 and 32. %PostCheck takes 61 to 63
// and %PreCheck3 takes 1 and 2. The text is compared byte for byte, so the blanks at the end of
// some lines, the uneven indents and the place of %Cnut15 after %PostCheck belong to it.
const char* const kCheckRuleBlock[] = {
    "    (Child) %Cnut1:  { Class;                 %qel_log_tiny_curve;    ",
    "                        Disabled?;            %PDQCheck_Disabled?:;",
    "                        result_list1;         nth(59, prolistlist: );",
    "                        message_list1;        nth(60, prolistlist: );",
    "                      };",
    "    (Child) %Cnut2:  { Class;                 %qel_log_narrow_face;",
    "                        Disabled?;            %PDQCheck_Disabled?:;",
    "                        result_list2;         nth(57, prolistlist: );",
    "                        message_list2;        nth(58, prolistlist: );",
    "                       };",
    "    (Child) %Cnut3:  { Class;                 %qel_log_overused_edge;",
    "                        Disabled?;            %PDQCheck_Disabled?:;",
    "                        result_list3;         nth(55, prolistlist: );",
    "                        message_list3;        nth(56, prolistlist: );",
    "                       };",
    "    (Child) %Cnut4:  { Class;                 %qel_log_inconsistent_edge_in_loop;",
    "                        Disabled?;            %PDQCheck_Disabled?:;",
    "                        result_list4;         nth(53, prolistlist: );",
    "                        message_list4;        nth(54, prolistlist: );",
    "                       };",
    "    (Child) %Cnut5:  { Class;                 %qel_log_edge_face_gap;",
    "                        Disabled?;            %PDQCheck_Disabled?:;",
    "                        result_list5;         nth(51, prolistlist: );",
    "                        message_list5;        nth(52, prolistlist: );",
    "                       };",
    "    (Child) %Cnut6:  { Class;                 %qel_log_face_gap;",
    "                        Disabled?;            %PDQCheck_Disabled?:;",
    "                        result_list6;         nth(49, prolistlist: );",
    "                        message_list6;        nth(50, prolistlist: );",
    "                       };",
    "    (Child) %Cnut7:  { Class;                 %qel_log_curve_gap;",
    "                        Disabled?;            %PDQCheck_Disabled?:;",
    "                        result_list7;         nth(47, prolistlist: );",
    "                        message_list7;        nth(48, prolistlist: );",
    "                       };",
    "    (Child) %Cnut8:  { Class;                 %qel_log_selfintersecting_loop;",
    "                        Disabled?;            %PDQCheck_Disabled?:;",
    "                        result_list8;         nth(45, prolistlist: );",
    "                        message_list8;        nth(46, prolistlist: );",
    "                       };",
    "    (Child) %Cnut9:  { Class;                 %qel_log_selfintersecting_surface;",
    "                        Disabled?;            %PDQCheck_Disabled?:;",
    "                        result_list9;         nth(43, prolistlist: );",
    "                        message_list9;        nth(44, prolistlist: );",
    "                       };",
    "    (Child) %Cnut10: { Class;                 %qel_log_nontangent_segments;",
    "                        Disabled?;            %PDQCheck_Disabled?:;",
    "                        result_list10;        nth(41, prolistlist: );",
    "                        message_list10;       nth(42, prolistlist: );",
    "                       };",
    "    (Child) %Cnut11: { Class;                 %qel_log_nontangent_patches;",
    "                        Disabled?;            %PDQCheck_Disabled?:;",
    "                        result_list11;        nth(39, prolistlist: );",
    "                        message_list11;       nth(40, prolistlist: );",
    "                       };",
    "    (Child) %Cnut12: { Class;                 %qel_log_tiny_segment;",
    "                        Disabled?;            %PDQCheck_Disabled?:;",
    "                        result_list12;        nth(37, prolistlist: );",
    "                        message_list12;       nth(38, prolistlist: );",
    "                       };",
    "    (Child) %Cnut13: { Class;                 %qel_log_narrow_patch;",
    "                        Disabled?;            %PDQCheck_Disabled?:;",
    "                        result_list13;        nth(35, prolistlist: );",
    "                        message_list13;       nth(36, prolistlist: );",
    "                       };",
    "    (Child) %Cnut14: { Class;                 %qel_log_selfintersecting_curve;",
    "                        Disabled?;            %PDQCheck_Disabled?:;",
    "                        result_list14;        nth(33, prolistlist: );",
    "                        message_list14;       nth(34, prolistlist: );",
    "                       };",
    "   ( Boolean )   %PostCheck_Disabled?: FALSE;",
    "   (Child) %PostCheck: { Class;               %qel_post_check;",
    "                         Disabled?;         %PostCheck_Disabled?:; ",
    "                         error_face_msg;    nth(61, prolistlist: );",
    "                         error_face_tag;    nth(62, prolistlist: );",
    "                         max_disp_msg;      nth(63, prolistlist: );",
    "                         };",
    "    (Child) %Cnut15: { Class;                 %qel_log_embedded_faces;",
    "                        Disabled?;            %PDQCheck_Disabled?:;",
    "                        result_list15;        nth(31, prolistlist: );",
    "                        message_list15;       nth(32, prolistlist: );",
    "                       };",
    "    ( Child ) %FeatureTol: { Class;            %qel_tolerance_check_feature_tol;",
    "                             Disabled?;        %PDQCheck_Disabled?:;",
    "                             LayerExpression;  layer_exp:;",
    "                             CheckPolicy;      feat_tol_check_type:;",
    "                           };",
    "    ( Child ) %EdgeTol:    { Class;            %qel_tolerance_check_edge_tol;",
    "                             Disabled?;        %PDQCheck_Disabled?:;",
    "                             LayerExpression;  layer_exp:;",
    "                             CheckPolicy;      edge_tol_check_type:;",
    "                           };",
    "    (Child) %PreCheck3:  { Class;               %qel_tolerance_check_default_tol;",
    "                           Disabled?;           %PDQCheck_Disabled?:;",
    "                           PreCheck_list3;      nth( 1, prolistlist: );",
    "                           PreCheckMsg;         nth( 2, prolistlist: );",
    "                         };",
};

// The Japanese texts the checks below depend on, as CP932 bytes.
// "ヒーラを構成" (構 ends in 0x5C).
const char kHealerLabelJa[] = "\x83\x71\x81\x5B\x83\x89\x82\xF0\x8D\x5C\x90\xAC";
// "チェッカを構成".
const char kCheckerLabelJa[] = "\x83\x60\x83\x46\x83\x62\x83\x4A\x82\xF0\x8D\x5C\x90\xAC";

// Ends each line, the last one too, with CR LF: {"a", ""} becomes "a", CR LF, CR LF. The lines
// themselves must hold no line end, and no lines give an empty file.
std::string Join(const Lines& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// Builds a stock file and its rewritten form side by side: `Keep` lines
// stand in both, `Change` lines are what the plug-in ships and what the
// run must write in their place.
class FilePair {
 public:
  // Returns the pair so that calls can be chained. The order of the calls is the order of the
  // lines in both files.
  FilePair& Keep(const Lines& lines) {
    Append(&stock_, lines);
    Append(&configured_, lines);
    return *this;
  }
  // The two sides need not have the same number of lines; an empty `to` stands for lines the run
  // deletes, an empty `from` would stand for lines it adds.
  FilePair& Change(const Lines& from, const Lines& to) {
    Append(&stock_, from);
    Append(&configured_, to);
    return *this;
  }
  const Lines& stock() const { return stock_; }
  const Lines& configured() const { return configured_; }

 private:
  static void Append(Lines* to, const Lines& lines) {
    to->insert(to->end(), lines.begin(), lines.end());
  }
  // The two lists are filled together but drift apart in length, so a line's index in one says
  // nothing about its place in the other.
  Lines stock_;
  Lines configured_;
};

// `count` must be the array's own size, which the callers take with std::size(); the texts are
// copied into strings.
Lines FromArray(const char* const* lines, std::size_t count) { return Lines(lines, lines + count); }

// Whether a language's files carry the english texts or the japanese ones:
// a switch, so that the compiler names the fixture when a language with texts
// of its own is added.
bool WritesEnglish(const Language& language) {
  switch (language.texts) {
    case LanguageTexts::kJapanese:
      return false;
    case LanguageTexts::kEnglish:
      return true;
  }
  // Reached only by a value outside the enumeration, which counts as English. A default label
  // instead would silence the compiler when an enumerator is added.
  return true;
}

// The run is expected to make one change here, a new line right below a section header. The kept
// lines around it, the [HEALER] section included, show that nothing else in the file may move.
FilePair SettingsFile(const Language& language) {
  const bool english = WritesEnglish(language);
  FilePair file;
  file.Keep({english ? "; Polyvance for NX plug-in settings"
                     : "; Polyvance for NX プラグイン設定 (表示言語: 日本語)",
             "[GENERAL]", std::string("Language=") + language.name, "LogFolder=%TEMP%\\polyvance",
             ""});
  // The new line comes directly after the header, before ConvertMode; a rewrite that put it at the
  // section's end would not give the expected bytes.
  file.Change({"[UFUNC2KTX]"}, {"[UFUNC2KTX]", "LayerNumberToConvert=1-20"});
  file.Keep({"ConvertMode=2", "KeepOriginal=1", "", "[HEALER]", "MaxIterations=5"});
  return file;
}

// Lists the class file from top to bottom. The changes are a new class name, version, description,
// display name, layer list, data flag and child list, and the removal of the configure button's
// block; the kept lines between them keep neighbouring changes apart.
FilePair CheckerFile(const Language& language) {
  const bool english = WritesEnglish(language);
  FilePair file;
  file.Keep({"#! NX/KF 4.0"});
  file.Change({"DefClass: %A_Polyvance_for_NX_Checker ( %ug_base_checker_profile );"},
              {"DefClass: %A_PDQ_QZ_Checker ( %ug_base_checker_profile );"});
  file.Keep({"#+"});
  // The stock side is the shared constant because SetCheckerVersion() later looks for exactly this
  // line in the written file. The run adds "(t)" to the version.
  file.Change({kStockCheckerVersionLine}, {"    Polyvance for NX( Ver6.0.0(t) ) Checker"});
  file.Keep({"    Copyright (C) Polyvance. All rights reserved.", "#-", "#+"});
  // Both short stock descriptions run from the headline to "#-", and so do the client's. The "#+"
  // kept just before therefore still has its closing line after the whole block is exchanged.
  const Lines stockDescription =
      english ? Lines{"Checks' Description:", "",
                      "    Polyvance for NX runs the data quality checks listed below.",
                      "    Edit the child list at the end of this file to choose them.", "#-"}
              : Lines{"Checks' Description:", "", "    下記のデータ品質チェックを実行します。",
                      "    チェック項目は本ファイル末尾の子リストで選択します。", "#-"};
  // Five stock lines give way to the client's much longer block, so the lines after it stand at
  // other positions in the two files.
  file.Change(stockDescription, ClientDescriptionLines(english));
  file.Keep({""});
  file.Change({"   ( String )    %displayed_name:      \"Polyvance for NX Checker\";"},
              {"   ( String )    %displayed_name:      \"Polyvance for NX Checker(Tarvik)\";"});
  file.Keep({"   ( String )    %test_category:       \"Polyvance for NX\";",
             "    ( Boolean Parameter ) %PDQCheck_Disabled?: FALSE;", ""});
  // The second character from the end of the Japanese label has 0x5C as its second byte. Code that
  // took this for a backslash would misread the line, which the run has to recognize in order to
  // remove it.
  const std::string label =
      english ? "    ( String )         configure_checker_label: \"Configure Checker\";"
              : std::string("    ( String )         configure_checker_label: \"") +
                    kCheckerLabelJa + "\";";
  // These six lines go without replacement. The blank lines kept before and after them remain, so
  // the configured file has two blank lines in a row here.
  file.Change({"    ( Any Parameter )  configure_checker: {\" \"};", label,
               "    ( Any Uncached )   configure_checker_func: ", "        @{",
               "           QelConfigureChecker( 1 );", "        };"},
              {});
  file.Keep({""});
  // The marker line stands on both sides, so it must survive the rewrite. The new value spells out
  // layers 1 to 20, the same ones the settings file names as 1-20.
  file.Change(
      {"# # # 400", "    ( String )  layer_exp: \"1-256\";"},
      {"# # # 400",
       "    ( String )  layer_exp: \"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\";"});
  file.Keep({"    ( Integer Parameter ) feat_tol_check_type: 0;",
             "    ( Integer Parameter ) edge_tol_check_type: 0;"});
  // Only the last element differs, 0 becoming 1; the rest of this long line must come through
  // unchanged.
  file.Change({"( List )  NXPDQ_data: { create_ref_point:, save_csv:, False, csv_folder:, "
               "model_tol_check_type:, layer_exp:, 0 };"},
              {"( List )  NXPDQ_data: { create_ref_point:, save_csv:, False, csv_folder:, "
               "model_tol_check_type:, layer_exp:, 1 };"});
  // This line defines prolistlist, which the nth() calls in the client's child list read, so it
  // has to remain in the configured file.
  file.Keep({"    ( List )  prolistlist: QelProfileLists( NXPDQ_data: );", ""});
  // The plug-in's own child list goes, whatever it holds.
  file.Change({"# # # 450", "    (Child) %Cnut1:  { Class;                 %qel_log_tiny_curve;",
               "                        Disabled?;            %PDQCheck_Disabled?:;",
               "                      };",
               "    (Child) %Cnut2:  { Class;                 %qel_log_narrow_face;",
               "                        Disabled?;            %PDQCheck_Disabled?:;",
               "                       };", "# # # 450", ""},
              ClientCheckRuleLines());
  return file;
}

// Builds the full healer or, with `partial`, the partial one. They differ in the class name, the
// display name, the option list and the last element of heal_data; the other lines are shared, so
// an edit to one of those changes both files.
FilePair HealerFile(const Language& language, bool partial) {
  const bool english = WritesEnglish(language);
  FilePair file;
  file.Keep({"#! NX/KF 4.0"});
  if (partial) {
    // The new name is more than the old one with a prefix: "PDQ_" comes in and "_Sub" goes out,
    // while "_Partial" stays at the end.
    file.Change({"DefClass: %A_Polyvance_for_NX_Healer_Sub_Partial ( %ug_base_checker );"},
                {"DefClass: %A_PDQ_Polyvance_for_NX_Healer_Partial ( %ug_base_checker );"});
  } else {
    file.Change({"DefClass: %A_Polyvance_for_NX_Healer_Sub ( %ug_base_checker );"},
                {"DefClass: %A_PDQ_Polyvance_for_NX_Healer ( %ug_base_checker );"});
  }
  file.Keep({"#+"});
  file.Change({"    Polyvance for NX( Ver6.0.0 ) Healer"},
              {"    Polyvance for NX( Ver6.0.0(t) ) Healer"});
  file.Keep({english ? "    Heals the faults the checker has found."
                     : "    チェッカが見つけた不具合を修復します (ソフト表示)",
             "#-", ""});
  // Here an empty category gets a value, the reverse of the profile files, where the run empties
  // it.
  file.Change({"    ( String )  %test_category:  \"\";"},
              {"    ( String )  %test_category:  \"Polyvance for NX\";"});
  const std::string name = partial ? "Polyvance for NX Partial Healer" : "Polyvance for NX Healer";
  // One stock line becomes eight: the name with "(Tarvik)" added, a blank line and the block that
  // configures the healer. It has the shape of the block that the checker file loses.
  file.Change(
      {"    ( String )  %displayed_name: \"" + name + "\";"},
      {"    ( String )  %displayed_name: \"" + name + "(Tarvik)\";", "",
       "    ( Any Parameter )  configure_healer: {\" \"};",
       english ? std::string("    ( String )         configure_healer_label: \"Configure Healer\";")
               : std::string("    ( String )         configure_healer_label: \"") + kHealerLabelJa +
                     "\";",
       "    ( Any Uncached )   configure_healer_func: ", "        @{",
       "           QelConfigureHealer( 1 );", "        };"});
  if (partial) {
    // The option list belongs to the full healer only.
    file.Keep({"    ( Integer Parameter ) original_model_manager: 1;"});
  } else {
    // The stock line stays and the option list follows it. The same stock line stands in the
    // partial file, where nothing may be added, so the line alone does not tell whether the rule
    // applies.
    file.Change({"    ( Integer Parameter ) original_model_manager: 1;"},
                {"    ( Integer Parameter ) original_model_manager: 1;",
                 "    ( List ) original_model_manager_option: { SUPPRESS, DELETE };"});
  }
  file.Keep(
      {"    ( Integer Parameter ) save_csv: 0;", "    ( String Parameter ) csv_folder: \"\";"});
  // The run sets the fourth element to 1 in both healers. The fifth is 1 for the partial healer
  // and 0 for the full one before and after, so each file has its own line to look for.
  if (partial) {
    file.Change(
        {"    ( List ) heal_data: { original_model_manager:, save_csv:, csv_folder:, 0, 1 };"},
        {"    ( List ) heal_data: { original_model_manager:, save_csv:, csv_folder:, 1, 1 };"});
  } else {
    file.Change(
        {"    ( List ) heal_data: { original_model_manager:, save_csv:, csv_folder:, 0, 0 };"},
        {"    ( List ) heal_data: { original_model_manager:, save_csv:, csv_folder:, 1, 0 };"});
  }
  file.Keep({"    ( Any Uncached ) %do_check:", "        @{", "           QelHeal( heal_data: );",
             "        };"});
  return file;
}

// Takes no language: the profile has the same bytes in each language's folder.
FilePair ProfileFile(bool partial) {
  FilePair file;
  file.Keep({"#! NX/KF 4.0",
             partial ? "DefClass: %A_Polyvance_for_NX_Profile_Partial ( %ug_base_checker_profile );"
                     : "DefClass: %A_Polyvance_for_NX_Profile ( %ug_base_checker_profile );",
             partial
                 ? "   ( String )    %displayed_name:      \"Polyvance for NX Partial Profile\";"
                 : "   ( String )    %displayed_name:      \"Polyvance for NX Profile\";"});
  // The one line a run changes in a profile. BreakTriggerLine() can therefore spoil the whole
  // rewrite of such a file by touching just this line.
  file.Change({kStockProfileCategoryLine}, {"   ( String )    %test_category:       \"\";"});
  file.Keep({"   (Child) %Checker: { Class; %A_Polyvance_for_NX_Checker; };",
             partial ? "   (Child) %Healer:  { Class; %A_Polyvance_for_NX_Healer_Sub_Partial; };"
                     : "   (Child) %Healer:  { Class; %A_Polyvance_for_NX_Healer_Sub; };"});
  return file;
}

// A language's stock file and what the run makes of it: a switch over the
// files, so that the compiler names the fixture when one is added.
FilePair StockFile(PluginFile file, const Language& language) {
  switch (file) {
    case PluginFile::kSettings:
      return SettingsFile(language);
    case PluginFile::kChecker:
      return CheckerFile(language);
    case PluginFile::kHealer:
      return HealerFile(language, false);
    case PluginFile::kHealerPartial:
      return HealerFile(language, true);
    case PluginFile::kProfile:
      return ProfileFile(false);
    case PluginFile::kProfilePartial:
      return ProfileFile(true);
  }
  // Only a value outside the enumeration gets here; the empty pair would give an empty file.
  return {};
}

// The plug-in's files in kPassFiles' order, by name.
PluginFile PluginFileAt(std::size_t index) { return static_cast<PluginFile>(index); }

// A path below the install folder, as the tree names it: a layout suffix
// without its leading backslash.
std::string Relative(const std::string& suffix) { return suffix.substr(1); }

// The language's folder as the tree names it: "english".
std::string LanguageFolder(const Language& language) { return Relative(language.folder); }

// Files the run leaves alone: the config folder's own files and the
// application trees, nested, with names and bytes that a careless copy
// would change (CP932 names with a 0x5C second byte, binary bytes).
void AddUntouchedFiles(LanguageTable languages, FileTree* tree) {
  (*tree)["config\\polyvance.cfg"] = "; site configuration\r\nLicenseServer=27000@license01\r\n";
  (*tree)["config\\nx_versions.txt"] = "NX2206\r\nNX2312\r\n";
  // The length is given because the third byte is zero: without it the string would end after
  // "BM". The 0x1A and the lone CR and LF are bytes that reading or writing in text mode can
  // change, so a copy that is not binary shows up.
  const std::string binary("BM\x00\x01\x1A\x5C\r\n\n\r\xFF\x83\x5C", 13);
  // Both loops follow the table that was passed in, so a tree for fewer languages holds no
  // application files of the others.
  for (const Language& language : languages) {
    const std::string app = LanguageFolder(language) + kApplicationFolder;
    (*tree)[app + "\\polyvance.men"] = "VERSION 120\r\nEDIT_FILE polyvance\r\n";
    (*tree)[app + "\\startup\\polyvance_startup.txt"] = "load polyvance\r\n";
    (*tree)[app + "\\templates\\healing\\report_template.html"] =
        "<html><body>%REPORT%</body></html>\n";
    (*tree)[app + "\\bitmaps\\check.bmp"] = binary;
    (*tree)[app + "\\bitmaps\\empty"] = "";
  }
  for (const Language& language : languages) {
    // Languages with English texts get no such file. For the others, both the folder and the file
    // have names in two-byte characters, which AddFolders() must step over correctly.
    if (WritesEnglish(language)) continue;
    (*tree)[LanguageFolder(language) + kApplicationFolder + "\\テンプレート\\表示設定.txt"] =
        "表示=1\r\n";
  }
}

// Adds every parent folder of the files as "<dir>".
void AddFolders(FileTree* tree) {
  // Gathered apart from the tree: entries put into the map during the loop could be visited by it
  // as if they were files.
  FileTree folders;
  for (const auto& entry : *tree) {
    const std::string& path = entry.first;
    // A CP932 second byte can be 0x5C; only a single-byte backslash
    // separates folders.
    for (std::size_t i = 0; i < path.size(); ++i) {
      // Plain char may be signed, and a byte such as 0x83 would then be negative and miss the
      // ranges below.
      const unsigned char byte = static_cast<unsigned char>(path[i]);
      // These ranges are the lead bytes of CP932's two-byte characters. The extra step skips the
      // second byte: in 'a', 0x83, 0x5C, 0x5C, 'b' only the later 0x5C separates, and the folder
      // is the first three bytes.
      if ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) {
        ++i;
      } else if (byte == '\\') {
        // A separator yields the path before it, so "a\b\c" adds "a" and "a\b". A folder shared by
        // several files is simply set again.
        folders[path.substr(0, i)] = "<dir>";
      }
    }
  }
  // insert() leaves a key that is already there alone, so an entry of the tree is not overwritten.
  tree->insert(folders.begin(), folders.end());
}

}  // namespace

// Spelled out here and compared with the language table's own switch in ExpectedConfiguredFiles(),
// so a name changed in just one place no longer matches.
const char kJapaneseSkipSwitch[] = "TARVIKEXE_SKIP_JPN";
// Used both to write the stock file and to find the line again. ReplaceStockLine() compares whole
// lines, so the four leading blanks count.
const char kStockCheckerVersionLine[] = "    Polyvance for NX( Ver6.0.0 ) Checker";
const char kStockProfileCategoryLine[] =
    "   ( String )    %test_category:       \"Polyvance for NX\";";

// The list starts with the shared configuration folder and goes on language by language.
// ExpectedManifest() lists its entries in this order, so a changed order changes the expected
// manifest.
const std::vector<std::string>& StockConfigFolders() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::vector<std::string> folders = [] {
    std::vector<std::string> list{Relative(kConfigFolder)};
    for (const Language& language : kLanguages) {
      for (const char* folder : kLanguageConfigFolders)
        list.push_back(LanguageFolder(language) + folder);
    }
    return list;
  }();
  return folders;
}

// Both versions are built on the first call, whichever is asked for, and the reference stays
// valid. false means the Japanese block.
const std::vector<std::string>& ClientDescriptionLines(bool english) {
  static const Lines en = FromArray(kEnglishDescription, std::size(kEnglishDescription));
  static const Lines ja = FromArray(kJapaneseDescription, std::size(kJapaneseDescription));
  return english ? en : ja;
}

// The block replaces the stock child list including both of its "# # # 450" marker lines, which do
// not appear in it.
const std::vector<std::string>& ClientCheckRuleLines() {
  static const Lines lines = FromArray(kCheckRuleBlock, std::size(kCheckRuleBlock));
  return lines;
}

// An item line switches a check and the tol line below gives its limit. The twelve numbered items
// are off with limit 0; the fifteen named ones are on, in alphabetical order, with the limits of
// the client's description: 0.005 for narrowpatch and tinysegment, 3 for the two nontangent
// checks, -1 for the two that have no measure there, and 0.01 for the rest. The text is the same
// for every language.
std::string ExpectedNdrBytes() {
  return "item|05|0\r\ntol|05|0\r\n"
         "item|07|0\r\ntol|07|0\r\n"
         "item|08|0\r\ntol|08|0\r\n"
         "item|09|0\r\ntol|09|0\r\n"
         "item|11|0\r\ntol|11|0\r\n"
         "item|12|0\r\ntol|12|0\r\n"
         "item|14|0\r\ntol|14|0\r\n"
         "item|15|0\r\ntol|15|0\r\n"
         "item|16|0\r\ntol|16|0\r\n"
         "item|17|0\r\ntol|17|0\r\n"
         "item|21|0\r\ntol|21|0\r\n"
         "item|26|0\r\ntol|26|0\r\n"
         "item|curvegap|1\r\ntol|curvegap|0.01\r\n"
         "item|edgefacegap|1\r\ntol|edgefacegap|0.01\r\n"
         "item|embeddedfaces|1\r\ntol|embeddedfaces|0.01\r\n"
         "item|facegap|1\r\ntol|facegap|0.01\r\n"
         "item|inconsistentedgeinloop|1\r\ntol|inconsistentedgeinloop|-1\r\n"
         "item|narrowface|1\r\ntol|narrowface|0.01\r\n"
         "item|narrowpatch|1\r\ntol|narrowpatch|0.005\r\n"
         "item|nontangentpatches|1\r\ntol|nontangentpatches|3\r\n"
         "item|nontangentsegments|1\r\ntol|nontangentsegments|3\r\n"
         "item|overusededge|1\r\ntol|overusededge|-1\r\n"
         "item|selfintersectingcurve|1\r\ntol|selfintersectingcurve|0.01\r\n"
         "item|selfintersectingloop|1\r\ntol|selfintersectingloop|0.01\r\n"
         "item|selfintersectingsurface|1\r\ntol|selfintersectingsurface|0.01\r\n"
         "item|tinycurve|1\r\ntol|tinycurve|0.01\r\n"
         "item|tinysegment|1\r\ntol|tinysegment|0.005\r\n";
}

FileTree StockInstallTree(LanguageTable languages) {
  FileTree tree;
  for (const Language& language : languages) {
    // The index is cast to PluginFile by PluginFileAt(), so the enumeration and kPassFiles must
    // keep the same order; otherwise a file's text would land under another file's name.
    for (std::size_t i = 0; i < std::size(kPassFiles); ++i) {
      std::string bytes = Join(StockFile(PluginFileAt(i), language).stock());
      // The plug-in ships its partial profile without a final line end.
      if (PluginFileAt(i) == PluginFile::kProfilePartial) bytes.resize(bytes.size() - 2);
      // The key has no leading backslash, unlike the layout's suffixes, because a tree's paths are
      // relative to the install folder.
      tree[Relative(PassFileSuffix(language, kPassFiles[i]))] = bytes;
    }
  }
  AddUntouchedFiles(languages, &tree);
  // Must come after the files have been added, as the folder entries are derived from their paths;
  // a file added later would lack its parents.
  AddFolders(&tree);
  return tree;
}

void WriteStockInstall(const std::string& folder) { WriteTree(folder, StockInstallTree()); }

// Leaves the application folders with just the files directly in them. In such a folder
// polyvance.men stays, while startup and the text file inside it both go; the configuration
// folders are not touched.
FileTree ShallowStockInstallTree() {
  FileTree tree = StockInstallTree();
  for (auto it = tree.begin(); it != tree.end();) {
    const std::string& path = it->first;
    bool below = false;  // in an application folder's sub-folder, or one itself
    for (const Language& language : kLanguages) {
      const std::string application = LanguageFolder(language) + kApplicationFolder + "\\";
      // rfind() with position 0 tests only the start of the path. The backslash at the end of
      // `application` keeps the application folder's own entry out of the match, so that entry
      // stays.
      if (path.rfind(application, 0) != 0) continue;
      // A further backslash after the prefix means the entry lies deeper. The second test catches
      // a folder directly below, whose path has no further backslash.
      below = path.find('\\', application.size()) != std::string::npos || it->second == "<dir>";
    }
    // erase() returns the next entry; stepping on from an erased iterator would be undefined.
    it = below ? tree.erase(it) : std::next(it);
  }
  return tree;
}

void WriteTree(const std::string& folder, const FileTree& tree) {
  // Makes the folder even when the tree is empty.
  MakeDirs(folder);
  // The map is sorted and a path sorts before any longer path that begins with it, so a folder's
  // entry comes before the files in it.
  for (const auto& entry : tree) {
    const std::string path = folder + "\\" + entry.first;
    if (entry.second == "<dir>") {
      MakeDirs(path);
    } else if (entry.first == "tarvik-backup.manifest") {
      // A manifest names the folder it belongs to. The tree holds it with the fixed identity of a
      // snapshot, so it has to be bound to this folder before it is written.
      WriteFileBytes(path, ManifestBoundTo(entry.second, folder));
    } else {
      WriteFileBytes(path, entry.second);
    }
  }
}

// Gives the files a run writes in the language folders, without folders or untouched files.
// ExpectedTreeAfterSuccess() lays them over the tree from before the run.
FileTree ExpectedConfiguredFiles(bool japaneseSkipped, LanguageTable languages) {
  const FileTree stock = StockInstallTree(languages);
  FileTree files;
  for (const Language& language : languages) {
    // A language need not have a switch; the null test must come first, since a std::string cannot
    // be made from a null pointer.
    const bool skipped = japaneseSkipped && language.skipSwitch != nullptr &&
                         std::string(language.skipSwitch) == kJapaneseSkipSwitch;
    for (std::size_t i = 0; i < std::size(kPassFiles); ++i) {
      const std::string relative = Relative(PassFileSuffix(language, kPassFiles[i]));
      // A skipped language keeps its stock bytes, so its partial profile still lacks the final
      // line end. The rewritten one comes from Join() and has it: the run is expected to add that
      // CR LF.
      files[relative] =
          skipped ? stock.at(relative) : Join(StockFile(PluginFileAt(i), language).configured());
    }
    // Outside the test for `skipped`: this file is expected for a skipped language as well.
    files[Relative(NdrFileSuffix(language))] = ExpectedNdrBytes();
  }
  return files;
}

FileTree ExpectedTreeAfterSuccess(const FileTree& before, bool japaneseSkipped,
                                  const std::string& stdVerBytes) {
  // Starting from the old tree means that whatever is not named below is expected to be unchanged,
  // such as the application files.
  FileTree after = before;
  for (const std::string& folder : StockConfigFolders()) {
    // Walks `before`, not `after`, so that the backup entries just added are not looked at again.
    for (const auto& entry : before) {
      const std::string& path = entry.first;
      // The backslash in the comparison keeps a folder whose name merely starts the same from
      // counting as this one. The first test takes the folder's own entry.
      if (path == folder || path.compare(0, folder.size() + 1, folder + "\\") == 0) {
        // The suffix goes in behind the folder's name: "config\nx_versions.txt" is copied below
        // "config" plus the suffix. For the folder itself substr() gives "", which adds the backup
        // folder.
        after[folder + kBackupSuffix + path.substr(folder.size())] = entry.second;
      }
    }
  }
  // The backups above were taken from `before`, so they hold the old bytes while the files
  // themselves get the new ones.
  for (const auto& entry : ExpectedConfiguredFiles(japaneseSkipped))
    after[entry.first] = entry.second;
  after[Relative(kStdVerFile)] = stdVerBytes;
  // Has to be last: the manifest records the sizes and checksums of the backups and rewritten
  // files that the steps above put into `after`.
  after["tarvik-backup.manifest"] = ExpectedManifest(after, true);
  return after;
}

std::string ExpectedManifest(const FileTree& tree, bool completed) {
  Manifest manifest;
  // Fixed values for what differs from run to run and folder to folder, so that two trees can be
  // compared as text.
  manifest.runId = kSnapshotRunId;
  manifest.folderIdentity = kSnapshotFolderIdentity;
  std::vector<ManifestEntry>& entries = manifest.entries;
  for (const std::string& folder : StockConfigFolders()) {
    const std::string backup = folder + kBackupSuffix;
    for (const auto& [path, bytes] : tree) {
      // Takes the backup folder and what lies below it. The entries follow StockConfigFolders()
      // and, within one folder, the map's sorted order.
      if (path != backup && path.compare(0, backup.size() + 1, backup + "\\") != 0) continue;
      ManifestEntry entry;
      // The manifest's paths begin with a backslash, the tree's do not.
      entry.path = "\\" + path;
      if (bytes == "<dir>") {
        entry.kind = ManifestEntry::Kind::kFolder;
      } else {
        // A file's kind is left at its default; a folder in turn gets no size or checksum.
        entry.size = bytes.size();
        entry.checksum = ChecksumOf(bytes);
      }
      entries.push_back(entry);
    }
  }
  manifest.completed = completed;
  // Without `completed` the list of written files stays empty, and the manifest describes the
  // backups alone.
  for (const std::string& suffix :
       completed ? RewrittenFileSuffixes() : std::vector<std::string>()) {
    const auto it = tree.find(suffix.substr(1));
    // A rewritten file that the tree does not hold is left out and is no error, so a partial tree
    // gives a shorter list.
    if (it == tree.end()) continue;
    ManifestEntry entry;
    entry.path = suffix;
    entry.size = it->second.size();
    entry.checksum = ChecksumOf(it->second);
    manifest.written.push_back(entry);
  }
  return FormatManifest(manifest);
}

// Exchanges every line equal to `oldLine` and copies the other bytes as they are. The line is
// compared without its line end, so callers pass it bare.
void ReplaceStockLine(const std::string& folder, const std::string& relative,
                      const std::string& oldLine, const std::string& newLine) {
  const std::string path = folder + "\\" + relative;
  const std::string bytes = ReadFileBytes(path);
  std::string result;
  bool found = false;
  std::size_t begin = 0;
  while (begin < bytes.size()) {
    std::size_t end = bytes.find('\n', begin);
    // `end` is one past the LF, or the end of the text for a last line without one, so the partial
    // profile's last line is handled too.
    end = end == std::string::npos ? bytes.size() : end + 1;
    std::string line = bytes.substr(begin, end - begin);
    std::string ending;
    // Moves the line end into `ending`, putting each character in front so that CR LF keeps its
    // order. It is added back below, and a file of mixed line ends stays as it was.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
      ending.insert(ending.begin(), line.back());
      line.pop_back();
    }
    // The whole line must match, blanks at its start and end included.
    if (line == oldLine) {
      line = newLine;
      found = true;
    }
    result += line + ending;
    begin = end;
  }
  // A line that is not there is reported as a failure and the file is left alone. Otherwise a test
  // could go on with an install folder that was never changed.
  if (!found) {
    ADD_FAILURE() << "no line \"" << oldLine << "\" in " << path;
    return;
  }
  WriteFileBytes(path, result);
}

// Puts `version` between the parentheses: "Ver7.0" gives "    Polyvance for NX( Ver7.0 ) Checker".
// It looks for the stock line, so a second call on the same folder, or one after a run has
// rewritten the line, reports a failure.
void SetCheckerVersion(const std::string& folder, const std::string& version) {
  ReplaceStockLine(folder, Relative(VersionFileSuffix()), kStockCheckerVersionLine,
                   "    Polyvance for NX( " + version + " ) Checker");
}

// One blank at the end makes the line differ from the one a whole-line comparison looks for, while
// it reads the same. Doing it twice to the same line fails, as the original is gone after the
// first time.
void BreakTriggerLine(const std::string& folder, const std::string& relative,
                      const std::string& line) {
  ReplaceStockLine(folder, relative, line, line + " ");
}

// Spoils the category line of the Japanese partial profile, the one line that the run has to
// change in that file; the English folder stays intact.
void BreakJapanesePass(const std::string& folder) {
  BreakTriggerLine(folder, "japanese\\dfa\\Polyvance_for_NX_Profile_Partial.dfa",
                   kStockProfileCategoryLine);
}

void WriteFreshStockInstall(const std::string& folder, bool failingJapanese) {
  // WriteTree() adds and overwrites but removes nothing, so backups or a journal left by an
  // earlier run would otherwise remain.
  if (PathExists(folder)) RemoveTree(folder);
  WriteStockInstall(folder);
  // Must follow the writing, because it edits the file on disk.
  if (failingJapanese) BreakJapanesePass(folder);
}
