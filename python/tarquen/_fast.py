"""The small calls the compiled face takes whole: sosfilt from zero state and sosfiltfilt with
the default padding, of float64 data laid out as the library reads it, on the calling thread.
Each gives None for any other call, which the package's own path then takes, checks and all;
the face takes only sections that passed those checks before, from the package's cache.
Without the face both are None."""
from __future__ import annotations

from . import _library, _run, _sections
from ._compiled import native
from ._forms import FORMS

if native is not None:
    native.configure(FORMS, _sections.cached, _sections.Sections.real_call, _library._checked,
                     _run.SMALL_WORK)
    sosfilt = native.sosfilt
    sosfiltfilt = native.sosfiltfilt
else:
    sosfilt = sosfiltfilt = None
