"""Objects whose conversion runs Python code: numbers through __float__ or
__index__, and a sequence that is not a list. Each runs `hook` (when not None)
before it answers, so that a test can call back into a path in the middle of a
conversion, or make the conversion fail there."""


def raises(kind, message="failed"):
    """A hook that raises a new `kind` on each call (a new one: a single
    exception, raised again, would keep the frames of its last traceback)."""

    def hook():
        raise kind(message)

    return hook


class _Hooked:
    def __init__(self, value, hook=None):
        self.value, self.hook = value, hook

    def _run(self):
        if self.hook is not None:
            self.hook()


class FloatLike(_Hooked):
    """A number through __float__ only."""

    def __float__(self):
        self._run()
        return float(self.value)


class IndexLike(_Hooked):
    """A number through __index__ only, which a float conversion takes too."""

    def __index__(self):
        self._run()
        return int(self.value)


class NumberLike(FloatLike, IndexLike):
    """A number through __float__ and __index__ both."""


class SequenceLike:
    """A sequence that is not a list. `hook` runs in every __getitem__ and when
    an iteration starts, or, with `at`, when it reaches item `at`; never in
    __len__, whose errors a list conversion ignores (the length is only a hint
    there). `length` is the length reported, or an exception class that
    __len__ raises."""

    def __init__(self, items, hook=None, *, at=None, length=None):
        self.items, self.hook, self.at, self.length = list(items), hook, at, length

    def _run(self):
        if self.hook is not None:
            self.hook()

    def __len__(self):
        if isinstance(self.length, type):
            raise self.length("no length")
        return len(self.items) if self.length is None else self.length

    def __getitem__(self, i):
        self._run()
        return self.items[i]

    def __iter__(self):
        if self.at is None:
            self._run()
            return iter(self.items)
        return self._reaching_at()

    def _reaching_at(self):
        for i, item in enumerate(self.items):
            if i == self.at:
                self._run()
            yield item
