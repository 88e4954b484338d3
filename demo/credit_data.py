"""A synthetic credit data set for the demo notebook.

Made on the spot from a fixed seed, so every run shows the same rows: applicants
with protected attributes (gender, race, age), two estimated race-membership
probabilities for weighted group pairs, the facts a lender scores, whether the
application was approved and the credit limit granted. Income, and through it
approval and limit, differ between groups, so the dashboards have something to
find.
"""

import numpy as np
import pandas as pd

RACES = ["White", "Black", "Hispanic", "Asian", "Other"]


def make_credit_data(n_rows: int = 4000, seed: int = 2024) -> pd.DataFrame:
    rng = np.random.default_rng(seed)

    gender = rng.choice(["Female", "Male"], n_rows, p=[0.49, 0.51])
    race_code = rng.choice(len(RACES), n_rows, p=[0.58, 0.14, 0.16, 0.08, 0.04])
    race = np.array(RACES)[race_code]
    age = np.clip(rng.normal(42, 13, n_rows), 18, 85).round().astype(int)

    # What a proxy method (surname and address) would estimate: the true group
    # gets most of the probability, never all of it.
    scores = rng.normal(0.0, 1.0, (n_rows, len(RACES)))
    scores[np.arange(n_rows), race_code] += 2.5
    membership = np.exp(scores) / np.exp(scores).sum(axis=1, keepdims=True)

    employment = rng.choice(["Salaried", "Self-employed", "Unemployed", "Retired"], n_rows,
                            p=[0.66, 0.16, 0.08, 0.10])
    employment = np.where(age >= 67, "Retired", np.where(employment == "Retired", "Salaried", employment))
    home = rng.choice(["Own", "Mortgage", "Rent"], n_rows, p=[0.25, 0.40, 0.35])

    group_gap = np.select([race == "Black", race == "Hispanic", race == "Asian"], [-0.40, -0.25, 0.08], 0.0)
    group_gap = group_gap + np.where(gender == "Female", -0.12, 0.0)
    employment_effect = np.select(
        [employment == "Unemployed", employment == "Retired", employment == "Self-employed"], [-0.9, -0.35, 0.05], 0.0
    )
    age_effect = 0.25 * np.tanh((age - 30) / 15)
    income = np.exp(rng.normal(10.9 + group_gap + employment_effect + age_effect, 0.45)).round(-2)

    history = np.minimum(age - 18, rng.gamma(3.0, 3.0, n_rows)).round(1)
    open_accounts = rng.poisson(3 + history / 6)
    debt_to_income = np.clip(rng.beta(2.2, 5.5, n_rows) + np.where(home == "Rent", 0.05, 0.0), 0, 0.95).round(3)
    delinquencies = rng.poisson(np.where(debt_to_income > 0.45, 0.9, 0.3))

    credit_score = (
        1.4 * np.log(income / 50_000)
        + 0.08 * history
        - 3.2 * debt_to_income
        - 0.55 * delinquencies
        + np.where(home == "Own", 0.3, 0.0)
        + np.where(employment == "Unemployed", -0.8, 0.0)
        + rng.normal(0, 0.6, n_rows)
    )
    approved = (rng.random(n_rows) < 1 / (1 + np.exp(-(credit_score + 0.4)))).astype(int)
    credit_limit = np.maximum(0.0, 0.12 * income * np.exp(0.25 * credit_score + rng.normal(0, 0.15, n_rows)))

    return pd.DataFrame(
        {
            "gender": gender,
            "race": race,
            "age": age,
            "prob_white": membership[:, RACES.index("White")].round(4),
            "prob_black": membership[:, RACES.index("Black")].round(4),
            "income": income,
            "employment": employment,
            "home_ownership": home,
            "credit_history_years": history,
            "open_accounts": open_accounts,
            "debt_to_income": debt_to_income,
            "delinquencies": delinquencies,
            "approved": approved,
            "credit_limit": credit_limit.round(-1),
        }
    )
