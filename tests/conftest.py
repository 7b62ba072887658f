"""What the whole suite shares: the Hypothesis profiles, and the `monza` fixture
(the helpers that tests import are in support/).

TRAJEX_HYPOTHESIS_PROFILE picks a profile (without it: "ci" when CI=true, else "dev"):

- dev: new random examples on every run; failing ones are kept in .hypothesis/
  and tried first next time.
- ci: the same examples on every run, nothing stored: a failure reproduces.
- quick: as ci, with a quarter of the examples.

A test that asks for fewer examples asks for a share of the profile's."""

import os

import pytest
from hypothesis import HealthCheck, settings
from support.tracks import monza_path

# Generated paths reach 100,000 points: no per-example deadline.
settings.register_profile("dev", deadline=None, suppress_health_check=[HealthCheck.too_slow])
settings.register_profile("ci", settings.get_profile("dev"), derandomize=True, database=None,
                          print_blob=True)
settings.register_profile("quick", settings.get_profile("ci"), max_examples=25)

settings.load_profile(os.environ.get("TRAJEX_HYPOTHESIS_PROFILE")
                      or ("ci" if os.environ.get("CI") == "true" else "dev"))


@pytest.fixture(scope="module")
def monza():
    """Monza's centre line as a Path2D, one per test module: tests only read it."""
    return monza_path()
