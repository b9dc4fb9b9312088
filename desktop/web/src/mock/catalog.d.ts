declare module '@catalog' {
  const catalog: unknown[];
  export default catalog;
}
