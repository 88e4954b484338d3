// FairnessComparePanel: the comparison dashboard object, its constructor and
// the table of its methods in definition order.
#include "compare_panel_class.hpp"

#include "comparison_dashboard/comparison_dashboard.hpp"
#include "evaluation_tabs/evaluation_tabs.hpp"
#include "interfaces/widget_helpers.hpp"
#include "panel_settings.hpp"
#include "python_class.hpp"
#include "setting_tab/setting_tab.hpp"

namespace fairness_panel {
namespace {

// Reads the six arguments in the order init_entry lists its parameters (args[0]
// registered_pipeline through args[5] output_permission), stores them on the Python object and
// returns None, as `__init__` must.
py::object construct(py::handle self, const arguments &args) {
    const py::object &registered_pipeline = args[0], &model1 = args[1], &model2 = args[2], &model3 = args[3],
                     &platform = args[4], &output_permission = args[5];
    self.attr("registered_pipeline") = registered_pipeline;
    self.attr("platform") = platform;
    self.attr("space_style") = "space-between";
    self.attr("model1") = model1;
    self.attr("model2") = model2;
    self.attr("model3") = model3;
    // Python mangles a double-underscore attribute `__output_permission` inside class
    // FairnessComparePanel to this name, so the class's own Python code reads it as
    // `self.__output_permission`; compare_all_panel reads it by the mangled name.
    self.attr("_FairnessComparePanel__output_permission") = output_permission;
    py::list presets;
    presets.append(self.attr("model1"));
    presets.append(self.attr("model2"));
    presets.append(self.attr("model3"));
    // This unfiltered list is replaced at once by the filtered one below.
    self.attr("model_list") = presets;
    py::list model_list;
    // Keeps each slot whose value is not "Select Model", in slot order; for example ("a", "Select
    // Model", "b") gives ["a", "b"].
    for (py::handle name : presets) {
        if (name.not_equal(py::str("Select Model"))) model_list.append(name);
    }
    self.attr("model_list") = model_list;
    // Only the exact string "colab" takes the narrower widgets and wider spacer; any other
    // platform value takes the else branch.
    if (platform.equal(py::str("colab"))) {
        self.attr("widget_size") = "36%";
        self.attr("space_size") = "18%";
        self.attr("vi_label") = "<h4>Variable Importance:</h4>";
    } else {
        self.attr("widget_size") = "45%";
        self.attr("space_size") = "1%";
        self.attr("vi_label") = "<h4>Variable Importance:        </h4>";
    }
    // Runs for every platform; the platform is passed on as given.
    notebook::expand_colab_cell_height(platform);
    // metric_options lists this dict's keys, and service_metric_name maps a shown name through it;
    // set_default_threshold reads default_dict by the same metric name.
    self.attr("metric_dict") = new_metric_dict();
    self.attr("default_dict") = new_default_dict();
    return py::none();
}

// The parameter names and defaults here, in this order, decide which index each argument has in
// construct.
const method_info init_entry{"FairnessComparePanel",
                             "__init__",
                             {{"registered_pipeline", none_default},
                              {"model1", empty_text_default},
                              {"model2", empty_text_default},
                              {"model3", empty_text_default},
                              {"platform", jupyter_default},
                              {"output_permission", false_default}},
                             construct,
                             "Holds the registered models (a dict name -> RegisteredPipeline) and the cards' "
                             "settings."};

// Each of these five methods takes no arguments and hands the panel to the comparison builder of
// the same name.
const method_info pair_panel_entry{"FairnessComparePanel", "pair_panel", {}, no_arguments<comparison::pair_panel>,
                                   "The \"Setting\" tab of the comparison: its group pairs and favourable setting."};
const method_info metric_panel_entry{"FairnessComparePanel", "metric_panel", {}, no_arguments<comparison::metric_panel>,
                                     "The \"Metrics\" tab of the comparison: the models side by side for every pair."};
const method_info segment_panel_entry{"FairnessComparePanel", "segment_panel", {},
                                      no_arguments<comparison::segment_panel>,
                                      "The \"Segment\" tab of the comparison: a metric by segment, a chart per model."};
const method_info compare_all_panel_entry{"FairnessComparePanel", "compare_all_panel", {},
                                          no_arguments<comparison::compare_all_panel>,
                                          "Starts a new comparison of the chosen models; returns its tab bar."};
const method_info compare_panel_entry{"FairnessComparePanel", "compare_panel", {},
                                      no_arguments<comparison::compare_panel>,
                                      "The comparison card: choose two or three models in its slots and press "
                                      "Compare."};

// Passes the three names in slot order; each defaults to select_model_default, so an unnamed slot
// counts as empty.
py::object high_code_entry(py::handle self, const arguments &args) {
    return comparison::compare_high_code_panel(self, args[0], args[1], args[2]);
}

const method_info compare_high_code_panel_entry{"FairnessComparePanel",
                                                "compare_high_code_panel",
                                                {{"model1", select_model_default},
                                                 {"model2", select_model_default},
                                                 {"model3", select_model_default}},
                                                high_code_entry,
                                                "A card holding the comparison of the models named (two or three)."};

}  // namespace

// Registers FairnessComparePanel in module_dict with its seven methods, `__init__` first.
void define_compare_panel(py::handle module_dict) {
    define_class(module_dict, "FairnessComparePanel",
                 {method_def<&init_entry>(), method_def<&pair_panel_entry>(), method_def<&metric_panel_entry>(),
                  method_def<&segment_panel_entry>(), method_def<&compare_all_panel_entry>(),
                  method_def<&compare_panel_entry>(), method_def<&compare_high_code_panel_entry>()});
}

}  // namespace fairness_panel
