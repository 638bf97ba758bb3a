"""A plain direct-form II filter in numpy, one sample and one section at a time, sharing no code
with tarquen: the oracle for the passes that sosfiltfilt and the dask layer chain together."""
import numpy as np


class DirectFormFilter:
    """Filters blocks along axis, carrying the state: ``state`` of shape (L, ..., 2, ...), s1
    then s2 of each section along the 2-axis, as tarquen.SosFilter holds it."""

    def __init__(self, sos, axis=-1, zi=None, *, workers=None):
        if zi is not None:
            raise NotImplementedError("the oracle holds direct-form state only")
        self.sos = np.atleast_2d(np.asarray(sos))
        self.axis = axis
        self._state = None

    @property
    def state(self):
        return None if self._state is None else np.moveaxis(self._state, -1, self.axis + 1
                                                             if self.axis >= 0 else self.axis)

    @state.setter
    def state(self, value):
        value = np.asarray(value)
        axis = self.axis + 1 if self.axis >= 0 else self.axis
        self._state = np.array(np.moveaxis(value, axis, -1))

    def __call__(self, x):
        x = np.asarray(x)
        moved = np.moveaxis(x, self.axis, -1)
        complex_ = np.iscomplexobj(x) or np.iscomplexobj(self.sos)
        dtype = np.complex128 if complex_ else np.float64
        if self._state is None:
            self._state = np.zeros((len(self.sos),) + moved.shape[:-1] + (2,), dtype)
        state = self._state.astype(np.result_type(self._state, dtype))
        out = np.empty(moved.shape, dtype)
        c0, c1, c2, c3, c4 = (-self.sos[:, 4], -self.sos[:, 5], self.sos[:, 0], self.sos[:, 1],
                              self.sos[:, 2])
        for i in range(moved.shape[-1]):
            v = moved[..., i].astype(dtype)
            for k in range(len(self.sos)):
                s1, s2 = state[k, ..., 0], state[k, ..., 1]
                w = (c0[k] * s1 + v) + c1[k] * s2
                v = (c2[k] * w + c3[k] * s1) + c4[k] * s2
                state[k, ..., 1] = s1
                state[k, ..., 0] = w
            out[..., i] = v
        self._state = state
        return np.moveaxis(out, -1, self.axis)

    def reset(self):
        self._state = None
