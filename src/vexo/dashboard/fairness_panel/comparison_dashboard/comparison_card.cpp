// The comparison dashboard's entries: the card with three model slots and
// "Compare", the programmatic entry, and the comparison tab box that both show.
// Both entries record a comparison by the same steps; what differs between
// them is the entry variant.
#include <memory>
#include <span>

#include "comparison_dashboard.hpp"
#include "interfaces/pipelines.hpp"
#include "interfaces/service.hpp"
#include "interfaces/widget_helpers.hpp"
#include "python_comparisons.hpp"
#include "tab_bar.hpp"
#include "widget_ownership.hpp"
#include "widget_tree.hpp"

namespace fairness_panel::comparison {

namespace {

// A fact of the first chosen model's data set, as the panel records it.
struct data_set_fact {
    const char *attribute;
    py::object (pipeline_view::*read)() const;
};

// The facts of the first chosen model's data set that a comparison records.
constexpr data_set_fact feature_names{"feature_names", &pipeline_view::dataset_feature_names};
constexpr data_set_fact feature_types{"feature_types", &pipeline_view::dataset_feature_types};
constexpr data_set_fact scoring{"scoring", &pipeline_view::scoring};
constexpr data_set_fact feature_lis{"feature_lis", &pipeline_view::get_feature_names};
constexpr data_set_fact columns{"columns", &pipeline_view::columns};
constexpr data_set_fact meta_info{"meta_info", &pipeline_view::meta_info};

// What differs between Compare and the programmatic entry.
struct comparison_entry {
    // Compare empties the card's area first; the programmatic entry's is new.
    bool clears_area;
    // The data-set facts, in the order the entry writes them.
    std::span<const data_set_fact *const> facts;
};

constexpr const data_set_fact *card_order[] = {&feature_names, &feature_types, &scoring,
                                               &feature_lis,   &columns,       &meta_info};
constexpr const data_set_fact *programmatic_order[] = {&feature_lis, &feature_names, &feature_types,
                                                       &scoring,     &columns,       &meta_info};

constexpr comparison_entry compare_button{/*clears_area=*/true, card_order};
constexpr comparison_entry programmatic_entry{/*clears_area=*/false, programmatic_order};

bool is_empty_slot(py::handle model) { return equals(model, "Select Model"); }

// Two or three of the names hold no model.
bool fewer_than_two(py::handle model1, py::handle model2, py::handle model3) {
    return (is_empty_slot(model1) && is_empty_slot(model2)) || (is_empty_slot(model1) && is_empty_slot(model3)) ||
           (is_empty_slot(model2) && is_empty_slot(model3));
}

// Records the comparison of the named models on the panel and shows its tab
// box, all inside `all_out`: an error ends the steps there and shows as its
// traceback. What was written before the error stays written.
void record_comparison(py::handle panel, py::handle all_out, const comparison_entry &entry, py::handle model1,
                       py::handle model2, py::handle model3) {
    in_area(all_out, [&] {
        if (entry.clears_area) clear_output();
        py::handle reg_common_name = is_empty_slot(model1) ? model2 : model1;
        panel.attr("model1") = model1;
        panel.attr("model2") = model2;
        panel.attr("model3") = model3;
        // One entry per distinct name, at the place of its first slot.
        py::dict reg_model_dict;
        for (py::handle single_model : {model1, model2, model3}) {
            if (!is_empty_slot(single_model)) reg_model_dict[single_model] = panel.attr("registered_pipeline")[single_model];
        }
        for (const data_set_fact *fact : entry.facts) {
            pipeline_view first_chosen(panel.attr("registered_pipeline")[reg_common_name]);
            panel.attr(fact->attribute) = (first_chosen.*fact->read)();
        }
        panel.attr("reg_model_dict") = reg_model_dict;
        display(compare_all_panel(panel));
    });
}

// The card's controls, shared with its Compare handler.
struct compare_card {
    py::object panel;
    weak_control all_out, model1_drop, model2_drop, model3_drop;
};

void model_compare_all(const compare_card &card) {
    py::object model1 = card.model1_drop.get().attr("value");
    py::object model2 = card.model2_drop.get().attr("value");
    py::object model3 = card.model3_drop.get().attr("value");
    if (fewer_than_two(model1, model2, model3)) return;
    record_comparison(card.panel, card.all_out.get(), compare_button, model1, model2, model3);
}

py::object model_dropdown(py::handle panel) {
    return make("Dropdown", "options"_a = model_options(panel.attr("registered_pipeline")), "value"_a = "Select Model",
                "disabled"_a = false, "style"_a = initial_style(), "layout"_a = layout_width("30%"));
}

py::object build_compare_panel(py::handle panel) {
    auto card = std::make_shared<compare_card>();
    card->panel = py::reinterpret_borrow<py::object>(panel);
    py::object all_out = make("Output");
    card->all_out = weak_control(all_out);

    py::object model1_drop = model_dropdown(panel);
    py::object model2_drop = model_dropdown(panel);
    py::object model3_drop = model_dropdown(panel);
    card->model1_drop = weak_control(model1_drop);
    card->model2_drop = weak_control(model2_drop);
    card->model3_drop = weak_control(model3_drop);

    py::object comp_button = add_class(make("Button", "description"_a = "Compare", "button_style"_a = "danger",
                                            "layout"_a = layout_width("20%")),
                                       "pbtn");
    on_click(comp_button, py::cpp_function([card](py::handle) { model_compare_all(*card); }, py::arg("b")));

    py::object model_widget =
        make("HBox", children_of(model1_drop, model2_drop, model3_drop, vx::margin_right("20px"), comp_button),
             "layout"_a = make("Layout", "align_items"_a = "center"));
    return add_class(make("VBox", children_of(model_widget, vx::margin_top("10px"), all_out)), "card");
}

py::object build_compare_high_code_panel(py::handle panel, py::handle model1, py::handle model2, py::handle model3) {
    py::object all_out = make("Output");
    if (fewer_than_two(model1, model2, model3)) return py::none();
    record_comparison(panel, all_out, programmatic_entry, model1, model2, model3);
    return add_class(make("VBox", children_of(all_out)), "card-with-tab");
}

}  // namespace

py::object compare_all_panel(py::handle panel) {
    panel.attr("compare_api") = service_view::make_compare_api(panel.attr("reg_model_dict"),
                                                               panel.attr("_FairnessComparePanel__output_permission"));
    return tab_box(panel, comparison_dashboard);
}

// Closing a card closes all of it, the comparison on show included.
py::object compare_panel(py::handle panel) {
    return ownership::card([&] { return build_compare_panel(panel); });
}

py::object compare_high_code_panel(py::handle panel, py::handle model1, py::handle model2, py::handle model3) {
    return ownership::card([&] { return build_compare_high_code_panel(panel, model1, model2, model3); });
}

}  // namespace fairness_panel::comparison
