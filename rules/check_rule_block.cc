// Rule 450: the checker class file's check rule block.
//
// From the marker "# # # 450" to the end of the file, whatever stands there
// (further triggers and a second marker included) is replaced by the
// client's child checks: the 15 PDQ checks, the post check and the three
// tolerance checks. The block is the same in both language passes.
//
// The spacing is the plug-in's own and is kept exactly: the first line ends
// with four spaces and the post check's Disabled? line with one, the closing
// line of %Cnut1 has one leading space fewer than the others, and the two
// tolerance children are declared "( Child )".
#include <string>

#include "rules/rule_set.h"
#include "support/install_layout.h"

namespace {

// Used twice: in the row that registers the rule and in the entry the handler adds to
// m_setApplied. Both must carry the same number for the engine's record to match the row. The
// description rule has a kRuleId of its own, and the unnamed namespaces keep the two apart.
constexpr int kRuleId = 450;
// Taken through PassFileOf, as in the description rule, so both rules name the same file. If that
// rule's block comes first and has no closing "#-" line, its loop reads to the end of the file and
// the marker below is never reached.
const char* const kCheckerFile = PassFileOf(PluginFile::kChecker).name;
// The handler does not write this line back and kCheckRuleBlock does not contain it, so the text
// the rule writes holds no marker to trigger on again.
constexpr const char* kMarker = "# # # 450";

// For %CnutN the list positions follow from N: result_listN takes nth(61 - 2N) and message_listN
// takes nth(62 - 2N). So %Cnut1 reads 59 and 60, and %Cnut15 reads 31 and 32. The post check takes
// 61 to 63, and %PreCheck3 takes 1 and 2. A child moved or added must keep its pair in step with
// prolistlist:. %PostCheck_Disabled? is declared here, but %PDQCheck_Disabled?, prolistlist:,
// layer_exp: and the two check type names are only used, so the text kept before the marker has to
// supply them.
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

// Works in two steps, first reading the input to its end, then writing the fixed block. Unlike the
// description rule it does not look at engine.m_eTexts, which is why both passes get the same
// text.
int ReplaceCheckRuleBlock(CRuleEngine& engine, const std::string& /*strFile*/,
                          const std::string& /*strLine*/, LineReader& input, LineWriter& output) {
  // Only a place for ReadLine to put each line; the content is never looked at.
  std::string strIn;
  // The empty body is deliberate: reading a line without writing it is what drops it. Lines left
  // unread would remain in the reader for the caller to carry on with after the block. In a
  // preview, with A, B and C after the marker, RewritePairing reports A and B as removed when the
  // next line is read, while C stays pending until the first write below. If the marker is the
  // last line, the loop does nothing and the block is still written.
  while (input.ReadLine(&strIn)) {
  }
  // Must come after the loop, so that the preview pairs at most the last dropped line with the
  // first line of the block. The strings carry no line ends of their own; WriteLine finishes each
  // of the 97 lines.
  for (const char* line : kCheckRuleBlock) output.WriteLine(line);
  // Recorded only once the block has been handed to the writer, so an exception thrown while
  // reading or writing leaves the rule out of the set.
  engine.m_setApplied.insert(kRuleId);
  // Returned whatever was read or written. Stream errors are not reported here: in a preview,
  // RunPass asks input.Failed() and output.Close() after the rewrite.
  return 0;
}

}  // namespace

// The one name in this file with external linkage, and so the way for other code to reach the
// rule. The row holds the handler's address, which stays valid although the function itself is
// local to this file.
RuleRow CheckRuleBlockRow() { return {kRuleId, kCheckerFile, kMarker, &ReplaceCheckRuleBlock}; }
